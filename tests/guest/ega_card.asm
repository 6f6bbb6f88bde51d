; EGA 16-colour test cards, a .COM program, drawn in write mode 2 (the CPU
; byte is the colour of all eight pixels): a key (INT 16h) moves on to the
; next.
;  1. mode 0Dh (320x200): bars of colours 0-7 over the top half, 8-15
;     below;
;  2. mode 10h (640x350): sixteen bars over the top half, sixteen
;     horizontal bands below.
; Then it waits for ever.
        org 0x100
        cld
        mov ax, 0x000d
        int 0x10
        call write_mode2
        xor dx, dx                      ; line
        xor di, di
.line0d:
        xor bx, bx                      ; byte: bar = byte / 5, + 8 below
.byte0d:
        mov ax, bx
        mov cl, 5
        div cl
        cmp dx, 100
        jb .top0d
        add al, 8
.top0d: mov [es:di], al                 ; a write, not STOSB: the colour is the data byte
        inc di
        inc bx
        cmp bx, 40
        jb .byte0d
        inc dx
        cmp dx, 200
        jb .line0d
        xor ah, ah
        int 0x16

        mov ax, 0x0010
        int 0x10
        call write_mode2
        xor dx, dx
        xor di, di
.line10:
        xor bx, bx
.byte10:
        cmp dx, 175
        jae .band10
        mov ax, bx                      ; bar = byte / 5
        mov cl, 5
        div cl
        jmp .put10
.band10:
        mov ax, dx                      ; band = (line - 175) x 16 / 175
        sub ax, 175
        shl ax, 4
        mov cl, 175
        div cl
.put10: mov [es:di], al
        inc di
        inc bx
        cmp bx, 80
        jb .byte10
        inc dx
        cmp dx, 350
        jb .line10
.wait:  sti
        hlt
        jmp .wait

; Write mode 2 with all planes and bits, ES = A000h.
write_mode2:
        mov dx, 0x3ce
        mov ax, 0x0205
        out dx, ax
        mov ax, 0xff08
        out dx, ax
        mov dx, 0x3c4
        mov ax, 0x0f02
        out dx, ax
        mov ax, 0xa000
        mov es, ax
        ret
