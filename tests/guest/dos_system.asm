; System calls a program makes: version, list of lists, absolute disk
; read of a directory drive, the multiplex interrupt, IOCTL on a drive,
; memory allocate, resize and free, allocation strategy, INT 29h.
%include "dos.inc"

start:  cld
        mov bx, 0x1000
        DOS 0x4a
        CASE 1
        mov ax, 0x3000
        int 0x21
        EXPECT al, 5
        CASE 2                          ; the first MCB below the list pointer
        DOS 0x52
        mov ax, es
        EXPECT ax, 0x0080
        EXPECT bx, 0x0026
        mov ax, [es:bx - 2]
        EXPECT ax, 0x016f
        CASE 3                          ; INT 25h: the hidden sectors of C:
        mov al, 2
        mov cx, 1
        xor dx, dx
        mov bx, sector
        int 0x25
        pop dx                          ; the flags the INT left
        EXPECT_NO_CARRY
        mov ax, [sector + 0x1c]
        EXPECT ax, 63
        CASE 4                          ; INT 2Fh: unclaimed, then no HMA
        mov ax, 0x1600
        int 0x2f
        EXPECT ax, 0x1600
        mov ax, 0x4a01
        int 0x2f
        EXPECT bx, 0
        EXPECT di, 0xffff
        mov ax, es
        EXPECT ax, 0xffff
        CASE 5                          ; the console's file table entry
        mov ax, 0x1216
        mov bx, 1
        int 0x2f
        EXPECT_NO_CARRY
        EXPECT ax, 0xc000
        mov ax, [es:di + 0x20]
        EXPECT ax, 'CO'
        CASE 6                          ; C: is fixed
        mov ax, 0x4408
        mov bl, 3
        int 0x21
        EXPECT_NO_CARRY
        EXPECT ax, 1
        CASE 7                          ; allocate, fail to grow, free
        mov bx, 0x100
        DOS 0x48
        EXPECT_NO_CARRY
        mov es, ax
        mov bx, 0xf000
        DOS 0x4a
        EXPECT_CARRY
        EXPECT ax, 8
        cmp bx, 0x100
        ja .grown
        jmp fail
.grown: DOS 0x49
        EXPECT_NO_CARRY
        mov ax, 0x100
        mov es, ax
        DOS 0x49
        EXPECT_CARRY
        EXPECT ax, 9
        CASE 8                          ; strategy last fit, then back
        mov ax, 0x5801
        mov bx, 2
        int 0x21
        EXPECT_NO_CARRY
        mov ax, 0x5800
        int 0x21
        EXPECT ax, 2
        mov ax, 0x5801
        xor bx, bx
        int 0x21
        CASE 9                          ; INT 29h writes to the screen
        mov al, '*'
        int 0x29
        END_CASES

sector: times 512 db 0
