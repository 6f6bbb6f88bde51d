; The 0Fh map in real mode: extensions, bit tests and scans, SETcc, near
; Jcc, XADD, CMPXCHG, BSWAP.
%include "check.inc"
start:
        CASE 1                          ; MOVZX, MOVSX
        mov bl, 0x80
        movzx eax, bl
        EXPECT eax, 0x80
        movsx eax, bl
        EXPECT eax, 0xffffff80
        mov word [data], 0x8001
        movsx ecx, word [data]
        EXPECT ecx, 0xffff8001
        mov dx, 0x1234
        movzx dx, dl
        EXPECT dx, 0x34

        CASE 2                          ; BSF, BSR; zero source keeps the destination
        mov eax, 0x00f0_0100
        bsf ecx, eax
        EXPECT ecx, 8
        bsr ecx, eax
        EXPECT ecx, 23
        mov ecx, 0x55
        xor eax, eax
        bsf ecx, eax
        FLAGS
        EXPECT ecx, 0x55
        EXPECT_FLAGS F_ZF, F_ZF

        CASE 3                          ; BT/BTS/BTR/BTC on a register
        mov eax, 0x10
        bt eax, 4
        FLAGS
        EXPECT_FLAGS F_CF, F_CF
        bts eax, 0
        EXPECT eax, 0x11
        mov cx, 36                      ; 36 mod 32 = 4
        btr eax, ecx
        EXPECT eax, 0x01
        btc ax, 15
        EXPECT eax, 0x8001

        CASE 4                          ; BT with a negative index reaches below
        mov word [data], 0
        mov word [data + 2], 0x8000
        mov ax, -1
        bt [data + 4], ax               ; bit 15 of the word two bytes below
        FLAGS
        EXPECT_FLAGS F_CF, F_CF
        mov ax, 17
        bts [data], ax                  ; bit 1 of the next word
        mov dx, [data + 2]
        EXPECT dx, 0x8002

        CASE 5                          ; BT [BX],AX wraps inside the segment
        mov byte [0], 0x01              ; bit 0 of offset 0
        mov bx, 0xfffe
        mov ax, 0x10
        bt [bx], ax
        FLAGS
        EXPECT_FLAGS F_CF, F_CF

        CASE 6                          ; SETcc
        mov al, 1
        cmp al, 2
        setb bl
        setz cl
        setl dl
        EXPECT bl, 1
        EXPECT cl, 0
        EXPECT dl, 1

        CASE 7                          ; near Jcc both ways
        xor ax, ax
        jz near .c7a
        jmp fail
.c7a:   jnz near fail

        CASE 8                          ; XADD sets the flags of the ADD
        mov al, 0xff
        mov bl, 1
        xadd bl, al
        FLAGS
        EXPECT bl, 0
        EXPECT al, 1
        EXPECT_FLAGS F_CF | F_ZF, F_CF | F_ZF

        CASE 9                          ; CMPXCHG equal and unequal, flags of CMP acc,dest
        mov eax, 5
        mov dword [data], 5
        mov ecx, 9
        cmpxchg [data], ecx
        FLAGS
        EXPECT_FLAGS F_ALL, F_ZF | F_PF
        mov edx, [data]
        EXPECT edx, 9
        mov eax, 1
        cmpxchg [data], ecx
        FLAGS
        EXPECT_FLAGS F_ALL, F_CF | F_SF | F_AF
        EXPECT eax, 9
        mov edx, [data]
        EXPECT edx, 9
        mov al, 0x80
        mov bl, 1
        cmpxchg bl, cl
        FLAGS
        EXPECT_FLAGS F_ALL, F_OF | F_AF
        EXPECT al, 1
        EXPECT bl, 1
        mov ax, 1
        mov dx, 0x8000
        cmpxchg dx, cx
        FLAGS
        EXPECT_FLAGS F_ALL, F_OF | F_SF | F_CF
        EXPECT ax, 0x8000

        CASE 10                         ; BSWAP
        mov eax, 0x11223344
        bswap eax
        EXPECT eax, 0x44332211

        CASE 11                         ; PUSH FS / GS
        mov ax, 0x1357
        mov fs, ax
        push fs
        pop bx
        EXPECT bx, 0x1357

        CASE 12                         ; SHLD/SHRD with memory, IMUL r, r/m
        mov word [data], 0x00ff
        mov ax, 0xf000
        shld [data], ax, 4
        mov dx, [data]
        EXPECT dx, 0x0fff
        mov cx, 7
        imul cx, [data]
        EXPECT cx, 0x6ff9

        CASE 13                         ; group 7 SMSW to a register; INVLPG in real mode
        smsw ax
        invlpg [data]

        END_CASES
data:   dd 0, 0
