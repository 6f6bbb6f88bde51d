; Mode 12h test card: 16 colour bars filled by AH=06h scrolls of each bar's
; window, a white frame and a diagonal drawn with AH=0Ch, a caption written
; with AH=13h, a glyph XORed over two bars with AH=09h, and a window
; scrolled up by 3 rows in the middle.
%include "realmode.inc"
        bits 16
        org 0
        mov ax, 0x0012
        int 0x10

        xor si, si                      ; the bar
.bar:   mov ax, si
        mov bh, al                      ; colour
        mov cx, 5
        mul cl
        mov cl, al                      ; left column
        mov dl, al
        add dl, 4                       ; right column
        mov ch, 0
        mov dh, 29
        mov ax, 0x0600
        int 0x10
        inc si
        cmp si, 16
        jb .bar

        xor cx, cx                      ; the frame: top and bottom
.hline: mov ax, 0x0c0f
        xor bh, bh
        mov dx, 8
        int 0x10
        mov dx, 471
        int 0x10
        inc cx
        cmp cx, 640
        jb .hline
        xor dx, dx                      ; left and right
.vline: mov ax, 0x0c0f
        xor bh, bh
        mov cx, 8
        int 0x10
        mov cx, 631
        int 0x10
        inc dx
        cmp dx, 480
        jb .vline
        xor cx, cx                      ; the diagonal, XORed
.diag:  mov ax, 0x0c8f
        xor bh, bh
        mov dx, cx
        int 0x10
        inc cx
        cmp cx, 480
        jb .diag

        mov ax, 0x0603                  ; rows 10-19 of columns 30-49 up by 3
        mov bh, 0x01
        mov cx, 0x0a1e
        mov dx, 0x1331
        int 0x10

        mov ax, 0x1300                  ; the caption
        mov bx, 0x000f
        mov cx, caption_end - caption
        mov dx, 0x0219
        push cs
        pop es
        mov bp, caption
        int 0x10
        mov ah, 0x02
        xor bh, bh
        mov dx, 0x1a04
        int 0x10
        mov ax, 0x09db                  ; full blocks XORed with 0Fh
        mov bx, 0x008f
        mov cx, 8
        int 0x10
        STOP 1

caption: db "MODE 12H TEST CARD"
caption_end:
