; Writes past the end of a file as programs do for saved games: creates
; SPARSE.DAT in the current directory, seeks to 100000 and writes ten
; bytes, closes it; opens it again, writes five bytes at 50000 and checks
; the size. Return code 0, or the number of the case that failed.
%include "dos.inc"

start:  cld
        CASE 1
        mov dx, name
        xor cx, cx
        DOS 0x3c
        EXPECT_NO_CARRY
        mov [handle], ax
        CASE 2
        mov bx, [handle]
        mov cx, 100000 >> 16
        mov dx, 100000 & 0xffff
        mov ax, 0x4200
        int 0x21
        EXPECT_NO_CARRY
        mov bx, [handle]
        mov dx, data
        mov cx, 10
        DOS 0x40
        EXPECT ax, 10
        mov bx, [handle]
        DOS 0x3e
        CASE 3
        mov dx, name
        mov ax, 0x3d02
        int 0x21
        EXPECT_NO_CARRY
        mov [handle], ax
        mov bx, ax
        mov cx, 50000 >> 16
        mov dx, 50000 & 0xffff
        mov ax, 0x4200
        int 0x21
        mov bx, [handle]
        mov dx, data
        mov cx, 5
        DOS 0x40
        EXPECT ax, 5
        CASE 4
        mov bx, [handle]
        xor cx, cx
        xor dx, dx
        mov ax, 0x4202
        int 0x21
        EXPECT dx, 100010 >> 16
        EXPECT ax, 100010 & 0xffff
        mov bx, [handle]
        DOS 0x3e
        END_CASES

handle: dw 0
name:   db 'SPARSE.DAT', 0
data:   db 'ABCDEFGHIJ'
