; Mode 03h with all 256 characters: 16 rows of 16, each column in its own
; colour (column 0 black on white), the cursor hidden, a title written as a
; string and a line of teletype output.
%include "realmode.inc"
        bits 16
        org 0
        mov ax, 0x0003
        int 0x10
        mov ah, 0x01                    ; cursor off
        mov cx, 0x2000
        int 0x10

        mov ax, 0x1301                  ; title: one attribute, cursor after it
        mov bx, 0x001e
        mov cx, title_end - title
        mov dx, 0x0119                  ; row 1, column 25
        push cs
        pop es
        mov bp, title
        int 0x10

        xor si, si                      ; the character code
.row:   mov ax, si
        shr ax, 4
        add al, 4
        mov dh, al                      ; row 4 + code / 16
        mov ax, si
        and ax, 0x0f
        mov bl, al                      ; colour: the column
        test bl, bl
        jnz .colour
        mov bl, 0x70
.colour:
        shl al, 2
        add al, 8
        mov dl, al                      ; column 8 + 4 x (code AND 15)
        mov ah, 0x02
        xor bh, bh
        int 0x10
        mov ax, si
        mov ah, 0x09
        mov cx, 1
        xor bh, bh
        int 0x10
        inc si
        cmp si, 256
        jb .row

        mov ah, 0x02                    ; teletype from row 22
        xor bh, bh
        mov dx, 0x1600
        int 0x10
        mov si, line
.tty:   mov al, [cs:si]
        test al, al
        jz .done
        mov ah, 0x0e
        mov bl, 0x07
        int 0x10
        inc si
        jmp .tty
.done:  STOP 1

title:  db "The ROM font, code page 437"
title_end:
line:   db "Teletype: the quick brown fox", 13, 10, "jumps over the lazy dog.", 0
