; MUL, IMUL in three forms, DIV and IDIV (faults are in exceptions.asm).
%include "check.inc"
start:
        CASE 1                          ; MUL BL: zero product
        xor ax, ax
        mov bl, 5
        mul bl
        FLAGS
        EXPECT ax, 0
        EXPECT_FLAGS F_CF | F_OF | F_ZF, F_ZF

        CASE 2                          ; MUL BL: high half set
        mov al, 0x80
        mov bl, 2
        mul bl
        FLAGS
        EXPECT ax, 0x100
        EXPECT_FLAGS F_CF | F_OF | F_ZF, F_CF | F_OF | F_ZF

        CASE 3                          ; MUL dword into EDX:EAX
        mov eax, 0x80000000
        mov ecx, 6
        mul ecx
        EXPECT edx, 3
        EXPECT eax, 0

        CASE 4                          ; IMUL CX,DX,3 keeps ZF and SF as folded
        xor ax, ax                      ; ZF PF
        mov dx, 0x4000
        imul cx, dx, 3
        FLAGS
        EXPECT cx, 0xc000
        EXPECT_FLAGS F_CF | F_OF | F_ZF | F_SF, F_CF | F_OF | F_ZF

        CASE 5                          ; one-operand IMUL
        mov al, -4
        mov bl, 3
        imul bl
        FLAGS
        EXPECT ax, -12
        EXPECT_FLAGS F_CF | F_OF | F_SF | F_ZF, F_SF

        CASE 6                          ; IMUL r32, r/m32
        mov eax, -3
        mov ebx, 0x40000000
        imul eax, ebx
        FLAGS
        EXPECT eax, 0x40000000
        EXPECT_FLAGS F_CF | F_OF, F_CF | F_OF

        CASE 7                          ; DIV word
        mov dx, 1
        mov ax, 0
        mov cx, 3
        div cx
        EXPECT ax, 0x5555
        EXPECT dx, 1

        CASE 8                          ; IDIV: remainder takes the dividend's sign
        mov ax, -7
        cwd
        mov cx, 2
        idiv cx
        EXPECT ax, -3
        EXPECT dx, -1

        CASE 9                          ; IDIV dword by -1 in range
        mov eax, 0x7fffffff
        cdq
        mov ecx, -1
        idiv ecx
        EXPECT eax, 0x80000001
        EXPECT edx, 0

        CASE 10                         ; DIV dword
        mov edx, 1
        xor eax, eax
        mov ecx, 2
        div ecx
        EXPECT eax, 0x80000000
        EXPECT edx, 0

        CASE 11                         ; IDIV byte
        mov ax, -128
        mov bl, 2
        idiv bl
        EXPECT al, -64
        EXPECT ah, 0

        END_CASES
