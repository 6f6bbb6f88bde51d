; CGA test cards, a .COM program: a key (INT 16h) moves on to the next.
;  1. mode 04h (palette 1, high intensity): four colour bars over the top
;     half, a checker of all four colours below, a frame in colour 3;
;  2. mode 06h: vertical stripes, byte x of every line holding 11h x (x / 5)
;     (the composite test card: tests/video/legacy_end_to_end_test.cpp
;     computes its colours from the same bytes);
;  3. the same card with colour burst on (3D8h = 1Ah): composite colour
;     when the option allows it.
; Then it waits for ever.
%include "card.inc"
        org 0x100
        cld
        mov ax, 0x0004
        int 0x10
        mov ax, 0xb800
        mov es, ax
        xor dx, dx                      ; line
.line4: mov si, white
        cmp dx, 2
        jb .copy4
        cmp dx, 198
        jae .copy4
        mov si, bars
        cmp dx, 100
        jb .copy4
        mov si, dx                      ; checker row (line / 8) AND 3
        shr si, 3
        and si, 3
        imul si, si, 80
        add si, checker
.copy4: call put_line
        inc dx
        cmp dx, 200
        jb .line4
        CARD_DONE
        WAIT_KEY

        mov ax, 0x0006
        int 0x10
        xor dx, dx
.line6: mov si, stripes
        call put_line
        inc dx
        cmp dx, 200
        jb .line6
        CARD_DONE
        WAIT_KEY

        mov dx, 0x3d8                   ; 640 dots, video on, colour burst on
        mov al, 0x1a
        out dx, al
        CARD_DONE
        WAIT_FOREVER

; put_line: the 80 bytes at SI to line DX: bank (line AND 1) x 2000h +
; (line / 2) x 80.
put_line:
        mov di, dx
        shr di, 1
        imul di, di, 80
        test dl, 1
        jz .even
        add di, 0x2000
.even:  mov cx, 40
        rep movsw
        ret

; Lines of the mode 04h card, four pixels a byte.
%define BAR(x) (((x) / 20) * 0x55)
%define CHECKER(x) (((((x) / 2) + k) & 3) * 0x55)

white:  times 80 db 0xff
bars:   FRAMED 80, BAR, 0xf0, 0x0f
checker:
%assign k 0
%rep 4
        FRAMED 80, CHECKER, 0xf0, 0x0f
%assign k k + 1
%endrep

; Sixteen stripes of five bytes, one for each pattern of four pixels (two
; composite fields).
stripes:
%assign s 0
%rep 16
        times 5 db 0x11 * s
%assign s s + 1
%endrep
