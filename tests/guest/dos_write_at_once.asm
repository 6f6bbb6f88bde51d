; A program that changes its folder at once, for the write overlay: creates
; NEW.TXT, overwrites the start of DATA.TXT and makes the directory SUB,
; from its first instructions on.
%include "dos.inc"

start:  cld
        CASE 1                          ; a new file
        mov dx, new_name
        xor cx, cx
        DOS 0x3c
        EXPECT_NO_CARRY
        mov bx, ax
        mov dx, new_text
        mov cx, new_text_end - new_text
        DOS 0x40
        EXPECT_NO_CARRY
        DOS 0x3e
        CASE 2                          ; an existing file changed
        mov dx, data_name
        mov ax, 0x3d02
        int 0x21
        EXPECT_NO_CARRY
        mov bx, ax
        mov dx, changed
        mov cx, 7
        DOS 0x40
        EXPECT_NO_CARRY
        DOS 0x3e
        CASE 3                          ; a directory
        mov dx, sub_name
        DOS 0x39
        EXPECT_NO_CARRY
        END_CASES

new_name:  db "NEW.TXT", 0
new_text:  db "WRITTEN AT ONCE", 13, 10
new_text_end:
data_name: db "DATA.TXT", 0
changed:   db "CHANGED"
sub_name:  db "SUB", 0
