; Directory search as programs do it: find first and next by handle with
; attributes, the volume label, a device, a pattern ending in a backslash,
; and the FCB searches. The test puts A.TXT, B.TXT, HIDDEN.TXT (hidden)
; and SUB (a directory) into C:\FIND; the volume is TESTDISK.
%include "dos.inc"

%define DTA_ATTR dta + 0x15
%define DTA_NAME dta + 0x1e

start:  cld
        mov dx, dta
        DOS 0x1a
        CASE 1                          ; files only
        mov dx, txt
        xor cx, cx
        DOS 0x4e
        EXPECT_NO_CARRY
        EXPECT ax, 0
        mov ax, [DTA_NAME]
        EXPECT ax, 'A.'
        DOS 0x4f
        EXPECT_NO_CARRY
        mov ax, [DTA_NAME]
        EXPECT ax, 'B.'
        DOS 0x4f
        EXPECT_CARRY
        EXPECT ax, 18
        CASE 2                          ; hidden and directories when asked
        mov dx, all
        mov cx, 0x16
        DOS 0x4e
        xor si, si
.count: jc .counted
        inc si
        DOS 0x4f
        jmp .count
.counted:
        EXPECT si, 6                    ; ".", "..", A, B, HIDDEN, SUB
        CASE 3                          ; the label
        mov dx, root
        mov cx, 8
        DOS 0x4e
        EXPECT_NO_CARRY
        mov al, [DTA_ATTR]
        EXPECT al, 8
        mov ax, [DTA_NAME]
        EXPECT ax, 'TE'
        CASE 4                          ; a device in any directory
        mov dx, nul
        xor cx, cx
        DOS 0x4e
        EXPECT_NO_CARRY
        mov al, [DTA_ATTR]
        EXPECT al, 0x40
        mov ax, [DTA_NAME]
        EXPECT ax, 'NU'
        CASE 5                          ; a directory path with its backslash
        mov dx, slash
        xor cx, cx
        DOS 0x4e
        EXPECT_CARRY
        EXPECT ax, 18
        CASE 6                          ; FCB search in the current directory
        mov dx, find
        DOS 0x3b
        mov dx, fcb
        DOS 0x11
        EXPECT al, 0
        mov al, [dta]
        EXPECT al, 3
        mov ax, [dta + 1]
        EXPECT ax, 'A '
        DOS 0x12
        EXPECT al, 0
        mov ax, [dta + 1]
        EXPECT ax, 'B '
        DOS 0x12
        EXPECT al, 0xff
        END_CASES

txt:    db 'C:\FIND\*.TXT', 0
all:    db 'C:\FIND\*.*', 0
root:   db 'C:\*.*', 0
nul:    db 'C:\FIND\NUL', 0
slash:  db 'C:\FIND\', 0
find:   db '\FIND', 0
fcb:    db 0, '????????TXT'
        times 25 db 0
dta:    times 128 db 0
