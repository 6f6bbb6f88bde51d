; Far transfers and segment loads in real mode: JMP/CALL far (direct and
; through memory), RETF with and without an immediate, INT and IRET, POP
; of segment registers. The program runs at 1000h:0000h; a copy of the
; far routines is reached at 1000h:0000h through the alias 0F00h:1000h.
%include "check.inc"
ALIAS   equ 0x0f00                      ; 0F00h:1000h = 1000h:0000h
start:
        CASE 1                          ; JMP far direct
        jmp ALIAS:(0x1000 + .c1a)
.c1a:   mov ax, cs
        EXPECT ax, ALIAS
        jmp 0x1000:.c1b
.c1b:   mov ax, cs
        EXPECT ax, 0x1000

        CASE 2                          ; CALL far and RETF
        call ALIAS:(0x1000 + far_sub)
        EXPECT ax, ALIAS
        mov ax, cs
        EXPECT ax, 0x1000
        EXPECT sp, 0xfffe

        CASE 3                          ; CALL far through memory, RETF imm
        mov word [fptr], 0x1000 + far_ret4
        mov word [fptr + 2], ALIAS
        push word 1
        push word 2
        call far [fptr]
        EXPECT sp, 0xfffe

        CASE 4                          ; JMP far through memory
        mov word [fptr], 0x1000 + .c4a
        jmp far [fptr]
.c4a:   mov ax, cs
        EXPECT ax, ALIAS
        jmp 0x1000:.c4b
.c4b:
        CASE 5                          ; INT n and IRET restore flags
        xor ax, ax
        mov es, ax
        SET_VECTOR 0x60, int_sub
        stc
        int 0x60
        jnc fail
        EXPECT bx, 0x6060
        EXPECT sp, 0xfffe

        CASE 6                          ; POP into segment registers
        push word 0x2345
        pop es
        mov ax, es
        EXPECT ax, 0x2345
        push word 0x1000
        pop es
        EXPECT sp, 0xfffe

        CASE 7                          ; LES loads selector and offset
        mov word [fptr], 0x4444
        mov word [fptr + 2], 0x5555
        les di, [fptr]
        mov ax, es
        EXPECT ax, 0x5555
        EXPECT di, 0x4444
        mov ax, ds
        mov es, ax

        END_CASES

far_sub:
        mov ax, cs
        retf
far_ret4:
        retf 4
int_sub:
        mov bx, 0x6060
        iret
fptr:   dd 0
