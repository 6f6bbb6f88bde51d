; File dates and times as copy programs keep them: a stamp set with
; AX=5701h reads back with AX=5700h while the file is open, survives a
; later write and the close, and is there when the file is opened again.
; Command line " C": also a new file written and closed carries the DOS
; clock (AH=2Ah, AH=2Ch) of its close. Command line " R": a file of a
; read-only medium refuses a stamp with error 5.
%include "dos.inc"

start:  cld
        mov bx, 0x1000
        DOS 0x4a
        cmp byte [0x82], 'R'
        jne writable
        CASE 20                         ; a read-only medium keeps its stamps
        mov dx, readme
        mov ax, 0x3d00
        int 0x21
        EXPECT_NO_CARRY
        mov [handle], ax
        mov bx, ax
        mov cx, 0x645c
        mov dx, 0x2622
        mov ax, 0x5701
        int 0x21
        EXPECT_CARRY
        EXPECT ax, 5
        mov bx, [handle]
        DOS 0x3e
        jmp done

writable:
        CASE 1                          ; create, write, stamp 1999-01-02 12:34:56
        mov dx, stamped
        xor cx, cx
        DOS 0x3c
        EXPECT_NO_CARRY
        mov [handle], ax
        mov bx, ax
        mov dx, data
        mov cx, 10
        DOS 0x40
        EXPECT ax, 10
        mov bx, [handle]
        mov cx, 0x645c
        mov dx, 0x2622
        mov ax, 0x5701
        int 0x21
        EXPECT_NO_CARRY
        CASE 2                          ; read back while open
        mov bx, [handle]
        mov ax, 0x5700
        int 0x21
        EXPECT_NO_CARRY
        EXPECT cx, 0x645c
        EXPECT dx, 0x2622
        CASE 3                          ; a later write and the close keep it
        mov bx, [handle]
        mov dx, data
        mov cx, 5
        DOS 0x40
        EXPECT ax, 5
        mov bx, [handle]
        DOS 0x3e
        EXPECT_NO_CARRY
        CASE 4                          ; opened again
        mov dx, stamped
        mov ax, 0x3d00
        int 0x21
        EXPECT_NO_CARRY
        mov [handle], ax
        mov bx, ax
        mov ax, 0x5700
        int 0x21
        EXPECT_NO_CARRY
        EXPECT cx, 0x645c
        EXPECT dx, 0x2622
        mov bx, [handle]
        DOS 0x3e
        cmp byte [0x82], 'C'
        jne done

        CASE 5                          ; a new file takes the clock of its close
        mov dx, fresh
        xor cx, cx
        DOS 0x3c
        EXPECT_NO_CARRY
        mov [handle], ax
        mov bx, ax
        mov dx, data
        mov cx, 10
        DOS 0x40
        EXPECT ax, 10
        call clock
        mov [before], ax
        mov bx, [handle]
        DOS 0x3e
        call clock
        mov [after], ax
        mov dx, fresh
        mov ax, 0x3d00
        int 0x21
        EXPECT_NO_CARRY
        mov [handle], ax
        mov bx, ax
        mov ax, 0x5700
        int 0x21
        EXPECT_NO_CARRY
        mov [stamp], cx
        mov [stamp + 2], dx
        mov bx, [handle]
        DOS 0x3e
        CASE 6                          ; the date of AH=2Ah
        DOS 0x2a
        sub cx, 1980
        shl cx, 9
        xor ax, ax
        mov al, dh
        shl ax, 5
        or cx, ax
        xor dh, dh
        or cx, dx
        EXPECT cx, [stamp + 2]
        CASE 7                          ; a time between the two readings
        mov ax, [stamp]
        cmp ax, [before]
        jb .early
        cmp ax, [after]
        jbe done
.early: mov [got], ax
        jmp fail
done:   END_CASES

; The DOS time of day as a packed time in AX.
clock:  DOS 0x2c
        xor ax, ax
        mov al, ch
        shl ax, 11
        xor bx, bx
        mov bl, cl
        shl bx, 5
        or ax, bx
        shr dh, 1
        or al, dh
        ret

stamped: db "STAMPED.DAT", 0
fresh:  db "FRESH.DAT", 0
readme: db "README.TXT", 0
data:   db "0123456789"
handle: dw 0
before: dw 0
after:  dw 0
stamp:  dd 0
