; Decimal and ASCII adjustment.
%include "check.inc"
start:
        CASE 1                          ; DAA after ADD
        mov al, 0x9a
        add al, 0
        daa
        FLAGS
        EXPECT al, 0
        EXPECT_FLAGS F_CF | F_AF | F_ZF | F_PF | F_SF, F_CF | F_AF | F_ZF | F_PF

        CASE 2                          ; DAS with borrows
        mov al, 0x10
        sub al, 0x11
        das
        FLAGS
        EXPECT al, 0x99
        EXPECT_FLAGS F_ALL, F_CF | F_AF | F_SF | F_PF

        CASE 3                          ; AAA with AL = 7Ah: SF set
        mov ax, 0x007a
        aaa
        FLAGS
        EXPECT ax, 0x0100
        EXPECT_FLAGS F_ALL, F_SF | F_OF | F_CF | F_AF

        CASE 4                          ; AAA with AL = FAh: SF clear
        mov ax, 0x00fa
        aaa
        FLAGS
        EXPECT ax, 0x0200
        EXPECT_FLAGS F_ALL, F_CF | F_AF | F_ZF | F_PF

        CASE 5                          ; AAM and AAD
        mov ax, 0x002f
        aam
        FLAGS
        EXPECT ax, 0x0407
        EXPECT_FLAGS F_ALL, 0
        aad
        EXPECT ax, 0x002f
        mov ax, 0x0105
        aad 16
        EXPECT ax, 0x0015

        CASE 6                          ; AAS
        mov ax, 0x020b
        aas
        FLAGS
        EXPECT ax, 0x0105
        EXPECT_FLAGS F_CF | F_AF, F_CF | F_AF

        CASE 7                          ; DAA ends with the folded OF, not the ADD's
        mov al, 0x7f
        add al, 1                       ; OF pending from the ADD
        daa
        FLAGS
        EXPECT al, 0x86
        EXPECT_FLAGS F_OF, 0

        END_CASES
