; Teletype output in a loop: the word at 0000:04F0h counts the characters,
; A to Z over and over, 80 to a line, so the screen scrolls once a line.
%include "realmode.inc"
        bits 16
        org 0
        xor ax, ax
        mov es, ax
        mov cx, [es:0x4f0]
        mov dl, 'A'
.next:  mov al, dl
        mov ah, 0x0e
        mov bl, 0x07
        int 0x10
        inc dl
        cmp dl, 'Z' + 1
        jb .same
        mov dl, 'A'
.same:  loop .next
        STOP 1
