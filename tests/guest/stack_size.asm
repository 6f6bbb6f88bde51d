; Stack-size arithmetic on a 16-bit stack whose ESP has a non-zero upper
; half: every instruction that moves the stack pointer changes SP alone and
; wraps it at 64 KB. RET 8 and RETF 8 at SP = FFFCh, PUSH/POP and CALL/RET
; at SP = 0, ENTER (whose frame pointer is all of ESP) and LEAVE with 32-bit
; operands, PUSHA/POPA, PUSHF/POPF and INT/IRET across the wrap.
%include "check.inc"

UPPER   equ 0x12340000

start:
        CASE 1                          ; RET 8 at SP = FFFCh
        mov esp, UPPER | 0xfffc
        mov word [ss:0xfffc], .c1
        ret 8
.c1:    EXPECT esp, UPPER | 0x0006

        CASE 2                          ; RETF 8 at SP = FFFCh
        mov esp, UPPER | 0xfffc
        mov word [ss:0xfffc], .c2
        mov [ss:0xfffe], cs
        retf 8
.c2:    EXPECT esp, UPPER | 0x0008

        CASE 3                          ; PUSH and POP at SP = 0
        mov esp, UPPER
        mov ax, 0x4321
        push ax
        EXPECT esp, UPPER | 0xfffe
        mov bx, [ss:0xfffe]
        EXPECT bx, 0x4321
        pop cx
        EXPECT esp, UPPER
        EXPECT cx, 0x4321
        push dword 0x89abcdef
        EXPECT esp, UPPER | 0xfffc
        pop edx
        EXPECT esp, UPPER
        EXPECT edx, 0x89abcdef

        CASE 4                          ; CALL and RET near at SP = 0
        mov esp, UPPER
        call sub4
        EXPECT esp, UPPER
        EXPECT eax, UPPER | 0xfffe      ; ESP inside the call

        CASE 5                          ; ENTER and LEAVE with 32-bit operands
        mov esp, UPPER | 0x0100
        mov ebp, 0xdeadbeef
        o32 enter 8, 0
        EXPECT ebp, UPPER | 0x00fc      ; the frame pointer is ESP
        EXPECT esp, UPPER | 0x00f4
        mov eax, [ss:0x00fc]
        EXPECT eax, 0xdeadbeef
        o32 leave
        EXPECT esp, UPPER | 0x0100
        EXPECT ebp, 0xdeadbeef

        CASE 6                          ; LEAVE takes BP into SP alone
        mov esp, UPPER | 0x0200
        mov ebp, 0x5678fff0
        mov word [ss:0xfff0], 0x1111
        leave
        EXPECT esp, UPPER | 0xfff2
        EXPECT ebp, 0x56781111

        CASE 7                          ; PUSHA and POPA across the wrap
        mov esp, UPPER | 0x0008
        mov ax, 1
        mov cx, 2
        mov dx, 3
        mov bx, 4
        mov bp, 6
        mov si, 7
        mov di, 8
        pusha
        EXPECT esp, UPPER | 0xfff8
        xor ax, ax
        xor di, di
        popa
        EXPECT esp, UPPER | 0x0008
        EXPECT ax, 1
        EXPECT di, 8

        CASE 8                          ; PUSHF and POPF at SP = 0
        mov esp, UPPER
        pushf
        EXPECT esp, UPPER | 0xfffe
        popf
        EXPECT esp, UPPER

        CASE 9                          ; INT and IRET across the wrap
        xor ax, ax
        mov es, ax
        SET_VECTOR 0x60, int60
        mov esp, UPPER | 0x0002
        int 0x60
        EXPECT esp, UPPER | 0x0002
        mov eax, [cs:int60_esp]
        EXPECT eax, UPPER | 0xfffc

        CASE 10                         ; ENTER level 1: the frame pointer pushed is ESP
        mov esp, UPPER | 0x0004
        mov ebp, 0x0badf00d
        o32 enter 4, 1
        EXPECT ebp, UPPER
        EXPECT esp, UPPER | 0xfff8
        mov eax, [ss:0x0000]
        EXPECT eax, 0x0badf00d
        mov eax, [ss:0xfffc]
        EXPECT eax, UPPER

        mov esp, 0xfffe
        END_CASES

sub4:   mov eax, esp
        ret

int60:  mov [cs:int60_esp], esp
        iret

        align 4
int60_esp: dd 0
