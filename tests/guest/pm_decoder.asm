; The decoders' protected-mode forms at CPL 0: groups 6 and 7 (SLDT, STR,
; SMSW, SGDT, the 24-bit base of a 16-bit LGDT, #UD for 0F 01 /5), LAR, LSL,
; VERR, VERW, ARPL's 16-bit write with 32-bit operand size, MOV from CR0
; with any mod field, and the store through a readable code segment
; (88h 05h) in 16-bit code.
%include "check.inc"
%include "pmode.inc"

SEL_CODE16  equ 0x18                    ; 16-bit code
SEL_CODER   equ 0x20                    ; readable code, used as data
SEL_TSS     equ 0x28
SEL_CODEX   equ 0x30                    ; execute-only code
STACK0_TOP  equ 0xf000

start:  ENTER_PM SEL_CODE0, SEL_DATA0, SEL_TSS, STACK0_TOP

        CASE 1                          ; SLDT, STR, SMSW, MOV EAX,CR0 with mod 0
        mov eax, 0xffffffff
        sldt ax
        EXPECT eax, 0xffff0000
        str bx
        EXPECT bx, SEL_TSS
        smsw ecx
        db 0x0f, 0x20, 0x00             ; mov eax, cr0 (mod field 0)
        EXPECT eax, ecx
        and eax, 1
        EXPECT eax, 1

        CASE 2                          ; LAR, LSL
        mov ax, SEL_DATA0
        lar ebx, ax
        jnz fail
        and ebx, 0x00fffe00             ; the accessed bit may be set
        EXPECT ebx, 0x00cf9200
        lsl ecx, ax
        jnz fail
        EXPECT ecx, 0xffffffff
        mov edx, 0x12345678             ; an invalid selector keeps the register
        mov ax, 0x7ff8
        lar edx, ax
        jz fail
        EXPECT edx, 0x12345678

        CASE 3                          ; VERR, VERW
        mov ax, SEL_DATA0
        verr ax
        jnz fail
        verw ax
        jnz fail
        mov ax, SEL_CODER
        verr ax
        jnz fail
        verw ax
        jz fail
        mov ax, SEL_CODEX
        verr ax
        jz fail

        CASE 4                          ; SGDT; LGDT with 16-bit operand size takes 24 bits
        sgdt [scratch]
        mov ax, [scratch]
        EXPECT ax, gdt_end - gdt - 1
        mov eax, [scratch + 2]
        EXPECT eax, BASE + gdt
        o16 lgdt [fake_gdt]
        sgdt [scratch]
        o32 lgdt [gdt_ptr]              ; the real table back before any load
        mov eax, [scratch + 2]
        EXPECT eax, 0x00345678
        sidt [scratch]
        mov eax, [scratch + 2]
        EXPECT eax, BASE + idt

        CASE 5                          ; ARPL writes 16 bits with 32-bit operand size
        mov eax, 0xffff0008
        mov ebx, 3
        arpl ax, bx
        jnz fail
        EXPECT eax, 0xffff000b
        mov dword [scratch], 0x55550010
        arpl [scratch], bx
        jnz fail
        mov eax, [scratch]
        EXPECT eax, 0x55550013

        CASE 6                          ; 0F 01 /5 with memory raises #UD; INVLPG, CLTS at CPL 0
        mov dword [scratch], 0x11111111
        mov eax, scratch
        PFAULT 6, 0, {db 0x0f, 0x01, 0x28}      ; group 7 /5, [eax]
        mov eax, [scratch]
        EXPECT eax, 0x11111111
        invlpg [scratch]
        clts

        CASE 7                          ; 88h 05h through a readable code segment
        jmp SEL_CODE16:code16

        bits 16
code16:
        mov ax, SEL_CODER
        mov ds, ax
        mov di, scratch
        mov al, 0x5a
        PFAULT 13, SEL_CODER, {db 0x88, 0x05}   ; mov [di], al
        mov al, 0x5a
        db 0x88, 0x45, 0x00             ; mov [di + 0], al stores
        mov bl, [di]
        EXPECT bl, 0x5a
        mov ax, SEL_DATA0
        mov ds, ax
        jmp dword SEL_CODE0:back32

        bits 32
back32:
        END_CASES

        PM_HANDLERS SEL_DATA0

        FAULT_DATA
        align 4
scratch:  dd 0, 0
fake_gdt: dw 0x17
          dd 0x12345678

        GDT_START
        DESC BASE, 0xffff, ACC_CODE0, 0
        SEG_AT_BASE ACC_CODE0
        TSS_DESC tss, 0x67
        SEG_AT_BASE 0x98                ; execute-only code
gdt_end:

        align 8
idt:    EXCEPTION_GATES SEL_CODE0
idt_end:

        TABLE_POINTERS

        align 4
tss:    TSS_STACK0 STACK0_TOP, SEL_DATA0
