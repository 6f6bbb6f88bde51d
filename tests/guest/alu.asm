; Arithmetic and logic: results and the six condition flags.
%include "check.inc"
start:
        CASE 1                          ; ADD carries out, AF, ZF, PF
        mov al, 0xff
        add al, 1
        FLAGS
        EXPECT al, 0
        EXPECT_FLAGS F_ALL, F_CF | F_AF | F_ZF | F_PF

        CASE 2                          ; 80h + 80h
        mov al, 0x80
        add al, al
        FLAGS
        EXPECT_FLAGS F_ALL, F_CF | F_PF | F_ZF | F_OF

        CASE 3                          ; 0 - 1
        mov al, 0
        sub al, 1
        FLAGS
        EXPECT al, 0xff
        EXPECT_FLAGS F_ALL, F_CF | F_PF | F_AF | F_SF

        CASE 4                          ; INC keeps the carry
        stc
        mov al, 0x7f
        inc al
        FLAGS
        EXPECT al, 0x80
        EXPECT_FLAGS F_ALL, F_CF | F_OF | F_SF | F_AF

        CASE 5                          ; DEC 80h
        clc
        mov al, 0x80
        dec al
        FLAGS
        EXPECT al, 0x7f
        EXPECT_FLAGS F_ALL, F_OF | F_AF

        CASE 6                          ; ADC takes the borrow of a SUB
        mov al, 0
        sub al, 1
        mov bl, 5
        adc bl, 2
        FLAGS
        EXPECT bl, 8
        EXPECT_FLAGS F_ALL, 0

        CASE 7                          ; SBB with carry and FFh
        stc
        mov al, 0x10
        sbb al, 0xff
        FLAGS
        EXPECT al, 0x10
        EXPECT_FLAGS F_ALL, F_CF | F_AF

        CASE 8                          ; NEG 0 and NEG 80h
        mov al, 0
        neg al
        FLAGS
        EXPECT_FLAGS F_ALL, F_ZF | F_PF
        mov al, 0x80
        neg al
        FLAGS
        EXPECT al, 0x80
        EXPECT_FLAGS F_ALL, F_CF | F_SF | F_OF

        CASE 9                          ; NEG word: carry at the width
        mov eax, 0x12340000
        neg ax
        FLAGS
        EXPECT eax, 0x12340000
        EXPECT_FLAGS F_CF | F_ZF, F_ZF

        CASE 10                         ; XOR, TEST
        mov eax, 0x1234
        xor eax, eax
        FLAGS
        EXPECT eax, 0
        EXPECT_FLAGS F_ALL, F_ZF | F_PF
        mov ax, 0x8000
        test ax, ax
        FLAGS
        EXPECT_FLAGS F_ALL, F_SF | F_PF

        CASE 11                         ; CMP dword
        mov eax, 1
        mov ebx, 2
        cmp eax, ebx
        FLAGS
        EXPECT eax, 1
        EXPECT_FLAGS F_ALL, F_CF | F_SF | F_PF | F_AF

        CASE 12                         ; signed overflow at 32 bits
        mov eax, 0x7fffffff
        add eax, 1
        FLAGS
        EXPECT eax, 0x80000000
        EXPECT_FLAGS F_ALL, F_OF | F_SF | F_AF | F_PF

        CASE 13                         ; 83h: sign-extended immediate
        mov bx, 0x10
        add bx, byte -1
        FLAGS
        EXPECT bx, 0x0f
        EXPECT_FLAGS F_ALL, F_CF | F_PF

        CASE 14                         ; memory destination
        mov word [data], 5
        add word [data], 3
        mov ax, [data]
        EXPECT ax, 8
        or byte [data + 1], 0x80
        FLAGS
        mov dx, [data]
        EXPECT dx, 0x8008
        EXPECT_FLAGS F_SF | F_ZF, F_SF

        CASE 15                         ; CMP writes nothing
        mov word [data], 7
        cmp word [data], 7
        FLAGS
        mov dx, [data]
        EXPECT dx, 7
        EXPECT_FLAGS F_ZF, F_ZF

        CASE 16                         ; NOT changes no flag
        mov al, 0
        add al, 0                       ; ZF PF
        mov cl, 0x0f
        not cl
        FLAGS
        EXPECT cl, 0xf0
        EXPECT_FLAGS F_ALL, F_ZF | F_PF

        CASE 17                         ; conditions after SUB
        mov ax, 3
        cmp ax, 5
        jge fail                        ; 3 < 5 signed
        jae fail
        jbe .c17a
        jmp fail
.c17a:  mov ax, 0x8000
        cmp ax, 1                       ; -32768 - 1 overflows
        jno fail
        jg fail
        ja .c17b
        jmp fail
.c17b:
        CASE 18                         ; 66h 66h is still 32-bit
        db 0x66, 0x66
        mov eax, 0x11223344
        EXPECT eax, 0x11223344

        CASE 19                         ; LOCK ADD to memory
        mov word [data], 1
        lock add word [data], 1
        mov dx, [data]
        EXPECT dx, 2

        CASE 20                         ; SALC, CMC, LAHF/SAHF round trip
        stc
        db 0xd6                         ; SALC
        mov bl, al
        cmc
        db 0xd6                         ; SALC
        EXPECT bl, 0xff
        EXPECT al, 0
        mov ah, F_CF | F_ZF | F_SF | 2
        sahf
        FLAGS
        EXPECT_FLAGS F_CF | F_ZF | F_SF | F_PF | F_AF, F_CF | F_ZF | F_SF

        END_CASES
data:   dw 0
