; Tandy and PCjr 16-colour test cards, a .COM program: a key (INT 16h)
; moves on to the next.
;  1. mode 08h (160x200): sixteen colour bars over the top half, sixteen
;     horizontal bands below, a white frame;
;  2. mode 09h (320x200): the same card at twice the width.
; Then it waits for ever. Mode 08h keeps two banks of 2000h (line AND 1),
; mode 09h four (line AND 3); the PCjr shows mode 09h from its video pages
; at 18000h, the Tandy through B8000h.
%include "card.inc"
        org 0x100
        cld
        mov ax, 0x0008
        int 0x10
        mov word [width], 80
        mov word [bank_mask], 1
        mov word [bars], bars08
        mov word [bands], bands08
        mov ax, 0xb800
        call card
        CARD_DONE
        WAIT_KEY

        mov ax, 0x0009
        int 0x10
        mov word [width], 160
        mov word [bank_mask], 3
        mov word [bars], bars09
        mov word [bands], bands09
        mov ax, 0xf000                  ; model byte FDh: a PCjr
        mov es, ax
        mov ax, 0xb800
        cmp byte [es:0xfffe], 0xfd
        jne .tandy
        mov ax, 0x1800
.tandy: call card
        CARD_DONE
        WAIT_FOREVER

; card: the card into segment AX, [width] bytes a line.
card:   mov es, ax
        xor dx, dx                      ; line
.line:  mov si, white
        test dx, dx
        jz .copy
        cmp dx, 199
        jae .copy
        mov si, [bars]
        cmp dx, 100
        jb .copy
        mov ax, dx                      ; band (line - 100) x 16 / 100
        sub ax, 100
        shl ax, 4
        mov cl, 100
        div cl
        xor ah, ah
        imul ax, [width]                ; (not MUL: DX holds the line)
        mov si, [bands]
        add si, ax
.copy:  mov ax, dx                      ; bank (line AND mask) x 2000h
        and ax, [bank_mask]
        shl ax, 13
        mov di, ax
        mov ax, dx                      ; + (line / banks) x width
        mov cx, [bank_mask]
        inc cx
        push dx
        xor dx, dx
        div cx
        mul word [width]
        pop dx
        add di, ax
        mov cx, [width]
        shr cx, 1
        rep movsw
        inc dx
        cmp dx, 200
        jb .line
        ret

width:     dw 0
bank_mask: dw 0
bars:      dw 0
bands:     dw 0

; Lines of the cards, two pixels a byte, the first and last byte white.
%define BAR08(x) (((x) / 5) * 0x11)
%define BAR09(x) (((x) / 10) * 0x11)
%define BAND(x) (c * 0x11)

white:  times 160 db 0xff
bars08: FRAMED 80, BAR08, 0xff, 0xff
bars09: FRAMED 160, BAR09, 0xff, 0xff
bands08:
%assign c 0
%rep 16
        FRAMED 80, BAND, 0xff, 0xff
%assign c c + 1
%endrep
bands09:
%assign c 0
%rep 16
        FRAMED 160, BAND, 0xff, 0xff
%assign c c + 1
%endrep
