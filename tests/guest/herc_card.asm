; Hercules test cards, a .COM program: a key (INT 16h) moves on to the
; next.
;  1. text (mode 07h): a line in each kind of attribute (normal, bright,
;     reverse, underlined, bright underlined, and invisible between two
;     bars) and all 256 characters, the cursor hidden;
;  2. 720x348 graphics on the second page (3BFh = 03h, 3B8h = 8Ah): eight
;     dot patterns in bars over the top half, diagonal lines below, a
;     frame. The first page still holds the text bytes.
; Then it waits for ever.
%include "card.inc"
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
        CARD_DONE
        WAIT_KEY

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
.line:  mov si, full
        cmp dx, 2
        jb .copy
        cmp dx, 346
        jae .copy
        mov si, bars
        cmp dx, 174
        jb .copy
        mov si, dx                      ; diagonals: the dot moves with the line
        and si, 7
        imul si, si, 90
        add si, diagonals
.copy:  mov di, dx                      ; bank (line AND 3) x 2000h + (line / 4) x 90
        and di, 3
        shl di, 13
        mov ax, dx
        shr ax, 2
        imul ax, ax, 90
        add di, ax
        mov cx, 45
        rep movsw
        inc dx
        cmp dx, 348
        jb .line
        CARD_DONE
        WAIT_FOREVER

; Lines of the graphics card, eight dots a byte.
; The eight dot patterns of the bars.
%define PATTERN(i) (((i) == 1) * 0xff + ((i) == 2) * 0xaa + ((i) == 3) * 0x55 + ((i) == 4) * 0xf0 + \
                    ((i) == 5) * 0xcc + ((i) == 6) * 0x88 + ((i) == 7) * 0x0f)

%define BAR(x) PATTERN((x) / 12)
%define DIAGONAL(x) (0x80 >> k)

full:   times 90 db 0xff
bars:   FRAMED 90, BAR, 0xc0, 0x03
diagonals:
%assign k 0
%rep 8
        FRAMED 90, DIAGONAL, 0xc0, 0x03
%assign k k + 1
%endrep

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
