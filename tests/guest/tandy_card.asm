; Tandy and PCjr 16-colour test cards, a .COM program: a key (INT 16h)
; moves on to the next.
;  1. mode 08h (160x200): sixteen colour bars over the top half, sixteen
;     horizontal bands below, a white frame;
;  2. mode 09h (320x200): the same card at twice the width.
; Then it waits for ever. Mode 08h keeps two banks of 2000h (line AND 1),
; mode 09h four (line AND 3); the PCjr shows mode 09h from its video pages
; at 18000h, the Tandy through B8000h.
        org 0x100
        cld
        mov ax, 0x0008
        int 0x10
        mov word [width], 160
        mov word [bank_mask], 1
        mov ax, 0xb800
        call card
        xor ah, ah
        int 0x16

        mov ax, 0x0009
        int 0x10
        mov word [width], 320
        mov word [bank_mask], 3
        mov ax, 0xf000                  ; model byte FDh: a PCjr
        mov es, ax
        mov ax, 0xb800
        cmp byte [es:0xfffe], 0xfd
        jne .tandy
        mov ax, 0x1800
.tandy: call card
.wait:  sti
        hlt
        jmp .wait

; card: draws the card into segment AX.
card:   mov es, ax
        xor dx, dx                      ; line
.line:  mov ax, dx                      ; bank (line AND mask) x 2000h
        and ax, [bank_mask]
        shl ax, 13
        mov di, ax
        mov ax, dx                      ; + (line / banks) x width / 2
        mov cx, [bank_mask]
        inc cx
        push dx
        xor dx, dx
        div cx
        mul word [width]
        shr ax, 1
        pop dx
        add di, ax
        xor bx, bx                      ; pixel pair
.pair:  cmp dx, 100
        jae .band
        mov ax, bx                      ; bar: 16 bars across the width
        shl ax, 5                       ; pair x 2 x 16 / width
        push dx
        xor dx, dx
        div word [width]
        pop dx
        jmp .frame
.band:  mov ax, dx                      ; band: (line - 100) x 16 / 100
        sub ax, 100
        shl ax, 4
        mov cl, 100
        div cl
        xor ah, ah
.frame: cmp dx, 1                       ; the frame: lines 0 and 199, the first and last pair
        jb .white
        cmp dx, 199
        jae .white
        test bx, bx
        jz .white
        mov cx, [width]
        shr cx, 1
        dec cx
        cmp bx, cx
        jne .put
.white: mov al, 0x0f
.put:   mov ah, al                      ; both pixels of the pair
        shl ah, 4
        or al, ah
        stosb
        inc bx
        mov cx, [width]
        shr cx, 1
        cmp bx, cx
        jb .pair
        inc dx
        cmp dx, 200
        jb .line
        ret

width:     dw 0
bank_mask: dw 0
