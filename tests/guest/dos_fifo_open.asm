; A FIFO in the mounted folder (F.TXT): every way DOS opens or creates a
; file refuses it at once, where an open used to hold the host until a
; writer came; a regular file beside it (R.TXT) still opens. Run from the
; root of C:.
%include "dos.inc"

start:  cld
        CASE 1                          ; open for reading
        mov dx, fifo
        mov al, 0
        DOS 0x3d
        EXPECT_CARRY
        CASE 2                          ; for reading and writing
        mov dx, fifo
        mov al, 2
        DOS 0x3d
        EXPECT_CARRY
        CASE 3                          ; created over it: access denied
        mov dx, fifo
        xor cx, cx
        DOS 0x3c
        EXPECT_CARRY
        EXPECT ax, 5
        CASE 4                          ; extended open: replace, else create
        mov si, fifo
        mov bx, 2
        xor cx, cx
        mov dx, 0x12
        mov ax, 0x6c00
        int 0x21
        EXPECT_CARRY
        CASE 5                          ; FCB open
        mov dx, fcb
        DOS 0x0f
        EXPECT al, 0xff
        CASE 6                          ; the regular file opens
        mov dx, regular
        mov al, 0
        DOS 0x3d
        EXPECT_NO_CARRY
        mov bx, ax
        DOS 0x3e
        END_CASES

fifo:    db "F.TXT", 0
regular: db "R.TXT", 0
fcb:     db 0, "F       TXT"
         times 25 db 0
