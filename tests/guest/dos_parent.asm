; A parent: shrinks its block, runs children with EXEC (AX=4B00h) and reads
; their return codes with AH=4Dh: a .COM child that checks what DOS gave
; it, two resident children, a ten-byte "MZ" file, an EXE loaded high; and
; the errors of a missing program and an unknown mode.
%include "dos.inc"

%macro RUN 1                            ; EXEC the program named at %1
        mov dx, %1
        mov bx, block
        mov ax, 0x4b00
        int 0x21
%endmacro

start:  cld
        mov bx, 0x1000                  ; keep 64 KB
        DOS 0x4a
        CASE 1
        EXPECT_NO_CARRY
        mov [block + 4], cs             ; the block's far pointers
        mov [block + 8], cs
        mov [block + 12], cs

        CASE 2                          ; the child, with its registers kept
        mov si, 0x5151
        mov di, 0xd1d1
        mov bp, 0xb9b9
        mov [saved_sp], sp
        RUN child
        EXPECT_NO_CARRY
        EXPECT sp, [saved_sp]
        EXPECT si, 0x5151
        EXPECT di, 0xd1d1
        EXPECT bp, 0xb9b9
        mov ax, ds
        mov bx, cs
        EXPECT ax, bx
        CASE 3
        DOS 0x4d
        EXPECT ax, 0x0009
        CASE 4                          ; 4Dh again: the same code
        DOS 0x4d
        EXPECT ax, 0x0009

        CASE 5                          ; INT 27h: mode 3 (resident)
        RUN tsr27
        EXPECT_NO_CARRY
        DOS 0x4d
        EXPECT ax, 0x0300
        CASE 6                          ; AH=31h with return code 5
        RUN tsr31
        DOS 0x4d
        EXPECT ax, 0x0305

        CASE 7                          ; ten bytes of "MZ" run as .COM
        RUN short_mz
        EXPECT_NO_CARRY
        DOS 0x4d
        EXPECT ax, 0x0007

        CASE 8                          ; an EXE loaded high checks itself
        RUN exe_high
        EXPECT_NO_CARRY
        DOS 0x4d
        EXPECT ax, 0x0000

        CASE 9
        RUN missing
        EXPECT_CARRY
        EXPECT ax, 2
        CASE 10
        mov dx, child
        mov bx, block
        mov ax, 0x4b02
        int 0x21
        EXPECT_CARRY
        EXPECT ax, 11
        CASE 11                         ; we are the current PSP again
        DOS 0x51
        mov ax, cs
        EXPECT bx, ax
        END_CASES

saved_sp: dw 0
block:  dw 0                            ; the parent's environment
        dw tail, 0
        dw 0x5c, 0
        dw 0x6c, 0
tail:   db 2, ' 9', 0x0d
child:  db 'CHILD.COM', 0
tsr27:  db 'C:\TSR27.COM', 0
tsr31:  db 'TSR31.COM', 0
short_mz: db 'SHORTMZ.COM', 0
exe_high: db 'EXEHIGH.EXE', 0
missing: db 'MISSING.COM', 0
