; EGA 16-colour test cards, a .COM program, drawn in write mode 2 (the CPU
; byte is the colour of all eight pixels): a key (INT 16h) moves on to the
; next.
;  1. mode 0Dh (320x200): bars of colours 0-7 over the top half, 8-15
;     below;
;  2. mode 10h (640x350): sixteen bars over the top half, sixteen
;     horizontal bands below.
; Then it waits for ever.
%include "card.inc"
        org 0x100
        cld
        mov ax, 0x000d
        int 0x10
        call write_mode2
        xor dx, dx                      ; line
.line0d:
        xor al, al                      ; first colour: 0, 8 below
        cmp dx, 100
        jb .bars0d
        mov al, 8
.bars0d:
        mov bx, 8
        call bars
        inc dx
        cmp dx, 200
        jb .line0d
        CARD_DONE
        WAIT_KEY

        mov ax, 0x0010
        int 0x10
        call write_mode2
        xor dx, dx
.line10:
        cmp dx, 175
        jae .band10
        xor al, al
        mov bx, 16
        call bars
        jmp .next10
.band10:
        mov ax, dx                      ; band (line - 175) x 16 / 175, the whole line
        sub ax, 175
        shl ax, 4
        mov cl, 175
        div cl
        mov cx, 80
        rep stosb                       ; write mode 2: each byte stores its colour
.next10:
        inc dx
        cmp dx, 350
        jb .line10
        CARD_DONE
        WAIT_FOREVER

; bars: BX bars of five bytes at ES:DI, colours AL, AL + 1, ...
bars:   mov cx, 5
        rep stosb
        inc al
        dec bx
        jnz bars
        ret

; Write mode 2 with all planes and bits; ES:DI = A000h:0000h.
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
        xor di, di
        ret
