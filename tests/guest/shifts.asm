; Shifts and rotates, odd counts included, and the double shifts.
%include "check.inc"
start:
        CASE 1                          ; count 20h: nothing changes
        xor bx, bx                      ; ZF PF
        mov al, 0x81
        mov cl, 0x20
        shl al, cl
        FLAGS
        EXPECT al, 0x81
        EXPECT_FLAGS F_ALL, F_ZF | F_PF

        CASE 2                          ; SHL byte by 9
        mov al, 0x81
        mov cl, 9
        shl al, cl
        FLAGS
        EXPECT al, 0
        EXPECT_FLAGS F_CF | F_ZF | F_SF | F_PF, F_ZF | F_PF

        CASE 3                          ; SAR byte by 9 acts as by 8
        mov al, 0x80
        mov cl, 9
        sar al, cl
        FLAGS
        EXPECT al, 0xff
        EXPECT_FLAGS F_CF | F_ZF | F_SF | F_PF | F_OF, F_CF | F_SF | F_PF

        CASE 4                          ; RCL byte by 9: no change at all
        xor bx, bx
        stc
        mov al, 0x5a
        mov cl, 9
        rcl al, cl
        FLAGS
        EXPECT al, 0x5a
        EXPECT_FLAGS F_CF | F_ZF, F_CF | F_ZF

        CASE 5                          ; RCL word by 17
        clc
        mov ax, 0x1234
        mov cl, 17
        rcl ax, cl
        FLAGS
        EXPECT ax, 0x1234
        EXPECT_FLAGS F_CF, 0

        CASE 6                          ; ROL byte by 8: CF = bit 0, OF = bit 0 ^ bit 7
        mov al, 0x01
        mov cl, 8
        rol al, cl
        FLAGS
        EXPECT al, 0x01
        EXPECT_FLAGS F_CF | F_OF, F_CF | F_OF

        CASE 7                          ; RCR word by 1 through CF
        stc
        mov ax, 2
        rcr ax, 1
        FLAGS
        EXPECT ax, 0x8001
        EXPECT_FLAGS F_CF | F_OF, F_OF

        CASE 8                          ; RCL dword by 31
        clc
        mov eax, 1
        mov cl, 31
        rcl eax, cl
        FLAGS
        EXPECT eax, 0x80000000
        EXPECT_FLAGS F_CF | F_OF, F_OF

        CASE 9                          ; RCR dword by 1 brings CF in
        stc
        xor eax, eax
        stc
        rcr eax, 1
        FLAGS
        EXPECT eax, 0x80000000
        EXPECT_FLAGS F_CF | F_OF, F_OF

        CASE 10                         ; RCL dword by 13
        stc
        mov eax, 0x80000001
        rcl eax, 13
        FLAGS
        EXPECT eax, 0x00003800
        EXPECT_FLAGS F_CF, 0

        CASE 11                         ; SHR 80h by 1
        mov al, 0x80
        shr al, 1
        FLAGS
        EXPECT al, 0x40
        EXPECT_FLAGS F_CF | F_OF | F_ZF | F_SF, F_OF

        CASE 12                         ; SHR C0h by 2: OF clear
        mov al, 0xc0
        shr al, 2
        FLAGS
        EXPECT al, 0x30
        EXPECT_FLAGS F_CF | F_OF, 0

        CASE 13                         ; SHLD word by 20 takes the source twice
        mov ax, 0x1234
        mov bx, 0x5678
        shld ax, bx, 20
        EXPECT ax, 0x6785

        CASE 14                         ; SHRD word by CL
        mov ax, 0x1234
        mov bx, 0x5678
        mov cl, 4
        shrd ax, bx, cl
        EXPECT ax, 0x8123

        CASE 15                         ; SHLD dword; count 0 changes nothing
        mov eax, 0x80000000
        mov ebx, 0
        shld eax, ebx, 1
        FLAGS
        EXPECT eax, 0
        EXPECT_FLAGS F_CF | F_ZF | F_OF, F_CF | F_ZF | F_OF
        mov eax, 0x12345678
        mov cl, 32
        shrd eax, ebx, cl
        EXPECT eax, 0x12345678

        CASE 16                         ; ROR dword by 4, SAR dword by 31
        mov eax, 0x12345678
        ror eax, 4
        EXPECT eax, 0x81234567
        mov edx, 0x80000000
        sar edx, 31
        EXPECT edx, 0xffffffff

        CASE 17                         ; shift of a memory operand, count 3
        mov word [data], 0x0101
        shl word [data], 3
        mov dx, [data]
        EXPECT dx, 0x0808

        END_CASES
data:   dw 0
