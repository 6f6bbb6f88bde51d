; A child started by EXEC (AX=4B00h): checks the state DOS gives a .COM
; program, then ends with the return code named by its command tail (the
; digit after the blank), so the parent can read it with AH=4Dh.
%include "dos.inc"

start:  CASE 21
        EXPECT ax, 0                 ; both FCBs name the current drive
        CASE 22
        EXPECT bx, 0
        CASE 23
        EXPECT cx, 0x00ff
        CASE 24
        mov ax, cs
        EXPECT dx, ax
        CASE 25
        EXPECT si, 0x0100
        CASE 26
        EXPECT di, sp
        CASE 27
        EXPECT sp, 0xfffe
        CASE 28
        EXPECT bp, 0x091c
        CASE 29
        mov ax, ds
        mov bx, cs
        EXPECT ax, bx
        mov ax, es
        EXPECT ax, bx
        mov ax, ss
        EXPECT ax, bx
        CASE 30
        mov bx, sp
        mov ax, [ss:bx]              ; a near RET reaches INT 20h
        EXPECT ax, 0
        CASE 31
        DOS 0x51
        mov ax, cs
        EXPECT bx, ax
        CASE 32
        DOS 0x2f
        EXPECT bx, 0x0080
        mov ax, es
        mov bx, cs
        EXPECT ax, bx
        CASE 33                      ; our parent is not ourselves
        mov ax, [0x16]
        mov bx, cs
        cmp ax, bx
        jne .parent_ok
        jmp fail
.parent_ok:
        CASE 34                      ; the MCB holds our name
        mov ax, cs
        dec ax
        mov es, ax
        cmp word [es:8], 'CH'
        jne .bad_name
        cmp word [es:10], 'IL'
        jne .bad_name
        cmp word [es:12], 'D'
        jne .bad_name
        cmp word [es:14], 0
        je .name_ok
.bad_name:
        jmp fail
.name_ok:
        CASE 35                      ; the environment ends with our path
        mov es, [0x2c]
        xor di, di
.skip:  cmp word [es:di], 0
        je .env_end
        inc di
        jmp .skip
.env_end:
        add di, 2
        mov ax, [es:di]
        EXPECT ax, 1
        add di, 2
        mov si, path
        mov cx, path_end - path
        repe cmpsb
        je .path_ok
        jmp fail
.path_ok:
        CASE 36                      ; the command tail: " 9\r"
        mov al, [0x80]
        EXPECT al, 2
        mov al, [0x83]
        EXPECT al, 0x0d
        mov al, [0x82]
        sub al, '0'
        mov ah, 0x4c
        int 0x21

path:   db 'C:\CHILD.COM', 0
path_end:
        END_CASES
