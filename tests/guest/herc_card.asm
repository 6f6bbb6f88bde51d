; Hercules test cards, a .COM program: a key (INT 16h) moves on to the
; next.
;  1. text (mode 07h): a line in each kind of attribute (normal, bright,
;     reverse, underlined, bright underlined, and invisible between two
;     bars) and all 256 characters, the cursor hidden;
;  2. 720x348 graphics on the second page (3BFh = 03h, 3B8h = 8Ah): eight
;     dot patterns in bars over the top half, diagonal lines below, a
;     frame. The first page still holds the text bytes.
; Then it waits for ever.
        org 0x100
        cld
        mov ah, 0x01                    ; no cursor
        mov cx, 0x2000
        int 0x10
        mov ax, 0xb000
        mov es, ax
        xor di, di
        mov ax, 0x0720
        mov cx, 80 * 25
        rep stosw

        mov si, samples                 ; row 1: the attribute samples
        mov di, (1 * 80 + 2) * 2
.sample:
        lodsb                           ; attribute (FFh ends), then text up to 0
        cmp al, 0xff
        je .chars
        mov ah, al
.text:  lodsb
        test al, al
        jz .gap
        stosw
        jmp .text
.gap:   add di, 4
        jmp .sample

.chars: xor bx, bx                      ; rows 4-11: 32 characters each, a blank between
.char:  mov ax, bx
        shr ax, 5
        add ax, 4
        imul di, ax, 160
        mov ax, bx
        and ax, 31
        shl ax, 2
        add di, ax
        add di, 16
        mov al, bl
        mov ah, 0x07
        stosw
        inc bx
        cmp bx, 256
        jb .char
        xor ah, ah
        int 0x16

        mov dx, 0x3bf                   ; graphics and the second page allowed
        mov al, 0x03
        out dx, al
        mov dx, 0x3b4                   ; the 6845 for 720x348
        mov si, crtc
        xor bl, bl
.crtc:  mov al, bl
        mov ah, [si]
        out dx, ax
        inc si
        inc bl
        cmp bl, 12
        jb .crtc
        mov dx, 0x3b8                   ; graphics, video on, second page
        mov al, 0x8a
        out dx, al

        mov ax, 0xb800
        mov es, ax
        xor dx, dx                      ; line
.line:  mov di, dx                      ; bank (line AND 3) x 2000h + (line / 4) x 90
        and di, 3
        shl di, 13
        mov ax, dx
        shr ax, 2
        imul ax, ax, 90
        add di, ax
        xor bx, bx                      ; byte in the line
.byte:  cmp dx, 174
        jae .diag
        mov ax, bx                      ; bar: pattern (byte / 12)
        mov cl, 12
        div cl
        xor ah, ah
        mov si, ax
        mov al, [patterns + si]
        jmp .frame
.diag:  mov cl, dl                      ; diagonals: one dot a byte, moving with the line
        and cl, 7
        mov al, 0x80
        shr al, cl
.frame: cmp dx, 2                       ; lines 0-1 and 346-347, the first and last byte
        jb .full
        cmp dx, 346
        jae .full
        test bx, bx
        jz .left
        cmp bx, 89
        jne .put
        or al, 0x03
        jmp .put
.left:  or al, 0xc0
        jmp .put
.full:  mov al, 0xff
.put:   stosb
        inc bx
        cmp bx, 90
        jb .byte
        inc dx
        cmp dx, 348
        jb .line
.wait:  sti
        hlt
        jmp .wait

samples:
        db 0x07, 'normal', 0
        db 0x0f, 'bright', 0
        db 0x70, 'reverse', 0
        db 0x01, 'underlined', 0
        db 0x09, 'bright underlined', 0
        db 0x07, '[', 0
        db 0x00, 'invisible', 0
        db 0x07, ']', 0
        db 0xff
crtc:   db 0x35, 0x2d, 0x2e, 0x07, 0x5b, 0x02, 0x57, 0x57, 0x02, 0x03, 0x00, 0x00
patterns:
        db 0x00, 0xff, 0xaa, 0x55, 0xf0, 0xcc, 0x88, 0x0f
