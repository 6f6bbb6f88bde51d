; Stack instructions and near transfers.
%include "check.inc"
start:
        CASE 1                          ; PUSH SP pushes the old SP; POP SP loads
        mov sp, 0x8000
        push sp
        pop ax
        EXPECT ax, 0x8000
        push word 0x1234
        pop sp
        EXPECT sp, 0x1234
        mov sp, 0xfff0

        CASE 2                          ; PUSH imm8 is sign-extended
        push byte -2
        pop ax
        EXPECT ax, 0xfffe
        push dword -2
        pop ebx
        EXPECT ebx, 0xfffffffe

        CASE 3                          ; PUSHA / POPA round trip, SP slot skipped
        mov ax, 1
        mov cx, 2
        mov dx, 3
        mov bx, 4
        mov bp, 6
        mov si, 7
        mov di, 8
        pusha
        mov bp, sp
        mov dx, [bp + 6]
        EXPECT dx, 0xfff0               ; the SP before the first push
        mov dx, [bp + 14]
        EXPECT dx, 1
        xor ax, ax
        xor cx, cx
        xor di, di
        mov word [bp + 6], 0x5555
        popa
        EXPECT ax, 1
        EXPECT cx, 2
        EXPECT di, 8
        EXPECT sp, 0xfff0

        CASE 4                          ; CALL and RET near
        call sub_add
        EXPECT ax, 0x4242
        mov bx, sub_add
        xor ax, ax
        call bx
        EXPECT ax, 0x4242
        mov word [mptr], sub_add
        xor ax, ax
        call [mptr]
        EXPECT ax, 0x4242
        EXPECT sp, 0xfff0

        CASE 5                          ; RET imm16 moves SP alone on a 16-bit stack
        mov esp, 0x0000fff2
        call sub_ret10
        EXPECT esp, 0x00000002
        mov esp, 0x0000fff0

        CASE 6                          ; POP Ev with an SP-based address
        mov bp, sp
        push word 0xaaaa
        push word 0xbbbb
        pop word [bp - 2]               ; lands on the slot of the first push
        pop ax
        EXPECT ax, 0xbbbb
        EXPECT sp, 0xfff0

        CASE 7                          ; LEAVE
        mov bp, sp
        push bp
        mov bp, sp
        sub sp, 0x20
        leave
        EXPECT sp, 0xfff0

        CASE 8                          ; JMP near indirect, JMP short, LOOP, JCXZ
        mov bx, .c8a
        jmp bx
        jmp fail
.c8a:   mov cx, 5
        xor ax, ax
.c8b:   inc ax
        loop .c8b
        EXPECT ax, 5
        EXPECT cx, 0
        jcxz .c8c
        jmp fail
.c8c:   mov ecx, 0x10000                ; CX = 0, ECX not
        jcxz .c8d
        jmp fail
.c8d:   jecxz .c8e                      ; JECXZ not taken
        jmp .c8f
.c8e:   jmp fail
.c8f:

        CASE 9                          ; LOOPE / LOOPNE read ZF
        mov cx, 3
        xor ax, ax                      ; ZF set
.c9a:   loope .c9a                      ; runs down CX while ZF
        EXPECT cx, 0
        mov cx, 3
        or ax, 1                        ; ZF clear
        loope .c9b                      ; falls through at once
.c9b:   EXPECT cx, 2

        CASE 10                         ; XCHG, XLAT, CBW/CWD, LEA
        mov ax, 1
        mov bx, 2
        xchg ax, bx
        EXPECT ax, 2
        EXPECT bx, 1
        mov bx, table
        mov al, 2
        xlat
        EXPECT al, 0x33
        mov al, 0x80
        cbw
        EXPECT ax, 0xff80
        cwd
        EXPECT dx, 0xffff
        mov bx, 0xffff
        mov si, 2
        lea ax, [bx + si - 1]           ; wraps in 16 bits
        EXPECT ax, 0
        mov eax, 0x12345678
        lea eax, [eax * 4 + 0x100]
        EXPECT eax, 0x48d15ae0

        CASE 11                         ; MOV Sreg and PUSH/POP segment registers
        mov ax, ds
        mov bx, 0x2000
        mov es, bx
        mov dx, es
        EXPECT dx, 0x2000
        mov es, ax
        push es
        pop bx
        EXPECT bx, ax

        CASE 12                         ; LDS: selector and offset
        mov word [mptr], 0x1111
        mov word [mptr + 2], 0x3000
        mov bp, ds
        lds si, [mptr]
        mov dx, ds
        mov ds, bp
        EXPECT si, 0x1111
        EXPECT dx, 0x3000

        CASE 13                         ; MOV with a direct offset uses the override
        mov bx, 0x4000
        mov es, bx
        mov byte [es:0x10], 0x77
        mov al, [es:0x10]
        EXPECT al, 0x77
        mov ax, ds
        mov es, ax

        CASE 14                         ; BOUND inside the bounds
        mov word [mptr], 10
        mov word [mptr + 2], 20
        mov ax, 15
        bound ax, [mptr]

        END_CASES

sub_add:
        mov ax, 0x4242
        ret
sub_ret10:
        ret 0x10
mptr:    dd 0
table:  db 0x11, 0x22, 0x33, 0x44
