; Privilege rules of far transfers and the faults they raise: from ring 0
; an INT through a gate to ring 3 code, a far JMP to ring 3 code, a call
; gate to ring 3 code, a selector whose RPL is above CPL, RETF to an absent
; outer stack, IRET to code of another level than its RPL; from ring 3 a
; far JMP and CALL to ring 0 code and a JMP to the TSS; a call gate to ring
; 1 whose level 1 stack is read-only (#TS) or absent (#SS), then valid.
%include "check.inc"
%include "pmode.inc"

SEL_CODE3   equ 0x1b
SEL_DATA3   equ 0x23
SEL_TSS     equ 0x28
SEL_CODE1   equ 0x31
SEL_GATE1   equ 0x3b                    ; call gate, DPL 3, to ring 1 code
SEL_RO1     equ 0x41                    ; read-only data of level 1
SEL_ABSENT1 equ 0x49                    ; read/write data of level 1, absent
SEL_DATA1   equ 0x51
SEL_ABSENT3 equ 0x5b                    ; read/write data of level 3, absent
SEL_GATE03  equ 0x60                    ; call gate, DPL 0, to ring 3 code
STACK0_TOP  equ 0xf000
STACK1_TOP  equ 0xe800
STACK3_TOP  equ 0xe000

start:  ENTER_PM SEL_CODE0, SEL_DATA0, SEL_TSS, STACK0_TOP

        CASE 1                          ; INT from ring 0 through a gate to ring 3 code
        PFAULT 13, SEL_CODE3 & 0xfffc, int 0x30

        CASE 2                          ; far JMP from ring 0 to ring 3 code
        PFAULT 13, SEL_CODE3 & 0xfffc, jmp SEL_CODE3:ring3_code

        CASE 3                          ; a call gate from ring 0 to ring 3 code
        PFAULT 13, SEL_CODE3 & 0xfffc, call SEL_GATE03:0

        CASE 4                          ; an RPL above CPL
        PFAULT 13, SEL_CODE0, jmp (SEL_CODE0 | 3):ring3_code

        CASE 5                          ; RETF to ring 3 with an absent stack
        push dword SEL_ABSENT3
        push dword STACK3_TOP
        push dword SEL_CODE3
        push dword ring3_code
        mov ebx, esp
        PFAULT 12, SEL_ABSENT3 & 0xfffc, retf
        EXPECT esp, ebx                 ; nothing popped
        add esp, 16

        CASE 6                          ; IRET to ring 3 code through RPL 0
        pushfd
        push dword SEL_CODE3 & 0xfffc
        push dword ring3_code
        mov ebx, esp
        PFAULT 13, SEL_CODE3 & 0xfffc, iretd
        EXPECT esp, ebx
        add esp, 12
        mov ax, cs
        EXPECT ax, SEL_CODE0

        CASE 7                          ; to ring 3
        ENTER_RING3 SEL_CODE3, SEL_DATA3, STACK3_TOP
        mov ax, SEL_DATA3
        mov ds, ax
        mov es, ax
        mov ax, cs
        EXPECT ax, SEL_CODE3

        CASE 8                          ; far JMP from ring 3 to ring 0 code
        PFAULT 13, SEL_CODE0, jmp SEL_CODE0:ring0_code

        CASE 9                          ; far CALL from ring 3 to ring 0 code
        mov ebx, esp
        PFAULT 13, SEL_CODE0, call SEL_CODE0:ring0_code
        EXPECT esp, ebx

        CASE 10                         ; JMP from ring 3 to the TSS of DPL 0
        PFAULT 13, SEL_TSS, jmp SEL_TSS:0
        str ax
        EXPECT ax, SEL_TSS

        CASE 11                         ; call gate to ring 1, read-only level 1 stack
        mov dword [tss + 0x0c], STACK1_TOP
        mov dword [tss + 0x10], SEL_RO1
        mov ebx, esp
        PFAULT 10, SEL_RO1 & 0xfffc, call SEL_GATE1:0
        EXPECT esp, ebx
        mov ax, cs
        EXPECT ax, SEL_CODE3

        CASE 12                         ; the same with an absent level 1 stack
        mov dword [tss + 0x10], SEL_ABSENT1
        PFAULT 12, SEL_ABSENT1 & 0xfffc, call SEL_GATE1:0

        CASE 13                         ; and with a valid one
        mov dword [tss + 0x10], SEL_DATA1
        xor eax, eax
        mov ebx, esp
        call SEL_GATE1:0
        EXPECT eax, SEL_CODE1
        EXPECT ecx, SEL_DATA1
        EXPECT esp, ebx
        mov ax, ss
        EXPECT ax, SEL_DATA3

        END_CASES

; Ring 1 entry of the call gate: reports CS and SS.
ring1_code:
        mov eax, cs
        mov ecx, ss
        retf

ring0_code:
ring3_code:
unexpected:
        jmp fail

        PM_HANDLERS SEL_DATA0

        FAULT_DATA
        GDT_START
        SEG_AT_BASE ACC_CODE3
        SEG_AT_BASE ACC_DATA3
        TSS_DESC tss, 0x67
        SEG_AT_BASE 0xba                ; code, DPL 1
        GATE SEL_CODE1, ring1_code, ACC_CALLGATE3, 0
        SEG_AT_BASE 0xb0                ; read-only data, DPL 1
        SEG_AT_BASE 0x32                ; read/write data, DPL 1, absent
        SEG_AT_BASE 0xb2                ; read/write data, DPL 1
        SEG_AT_BASE 0x72                ; read/write data, DPL 3, absent
        GATE SEL_CODE3, ring3_code, 0x8c, 0
gdt_end:

        align 8
idt:    EXCEPTION_GATES SEL_CODE0
        times 0x30 - 32 dq 0
        GATE SEL_CODE3, ring3_code, ACC_INTGATE0, 0
idt_end:

        TABLE_POINTERS

        align 4
tss:    TSS_STACK0 STACK0_TOP, SEL_DATA0
