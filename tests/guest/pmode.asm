; Protected mode end to end: the switch with a GDT and an IDT; segment
; loads and interrupts that fault with #GP, #NP and #SS and their error
; codes; the accessed bits that loads set; ring 0 to ring 3 by IRETD; back
; to ring 0 through a call gate with a parameter and through an interrupt
; gate; the faults ring 3 meets.
%include "check.inc"
%include "pmode.inc"

SEL_CODE3   equ 0x1b
SEL_DATA3   equ 0x23
SEL_TSS     equ 0x28
SEL_GATE    equ 0x33
SEL_RO0     equ 0x38
SEL_ABSENT  equ 0x40
SEL_CODE0B  equ 0x48                    ; ring 0 code and data not loaded
SEL_DATA0B  equ 0x50                    ; before case 17
STACK0_TOP  equ 0xf000
STACK3_TOP  equ 0xe000

start:  ENTER_PM SEL_CODE0, SEL_DATA0, SEL_TSS, STACK0_TOP

        CASE 1                          ; in protected mode at CPL 0
        smsw ax
        and ax, 1
        EXPECT ax, 1
        mov ax, cs
        EXPECT ax, SEL_CODE0
        str ax
        EXPECT ax, SEL_TSS

        CASE 17                         ; loads set the accessed bit
        mov al, [gdt + SEL_CODE0 + 5]   ; as ENTER_PM loaded them
        EXPECT al, ACC_CODE0 | 1
        mov al, [gdt + SEL_DATA0 + 5]
        EXPECT al, ACC_DATA0 | 1
        mov al, [gdt + SEL_DATA0B + 5]
        EXPECT al, ACC_DATA0
        mov ax, SEL_DATA0B
        mov fs, ax
        mov al, [gdt + SEL_DATA0B + 5]
        EXPECT al, ACC_DATA0 | 1
        jmp SEL_CODE0B:.far             ; a far jump's CS
.far:   mov al, [gdt + SEL_CODE0B + 5]
        EXPECT al, ACC_CODE0 | 1
        jmp SEL_CODE0:.back
.back:

        CASE 2                          ; read-only stack segment
        mov bx, SEL_RO0
        PFAULT 13, SEL_RO0, mov ss, bx

        CASE 3                          ; selector beyond the GDT
        mov bx, 0x7ffb
        PFAULT 13, 0x7ff8, mov ds, bx

        CASE 4                          ; null stack segment
        mov bx, 3
        PFAULT 13, 0, mov ss, bx

        CASE 5                          ; absent data segment
        mov bx, SEL_ABSENT
        PFAULT 11, SEL_ABSENT, mov es, bx

        CASE 6                          ; absent stack segment
        PFAULT 12, SEL_ABSENT, mov ss, bx
        mov al, [gdt + SEL_ABSENT + 5]  ; the faulting loads set no bit
        EXPECT al, 0x12
        mov al, [gdt + SEL_RO0 + 5]
        EXPECT al, 0x90

        CASE 7                          ; a vector beyond the IDT limit
        PFAULT 13, 0x40 * 8 + 2, int 0x40

        CASE 8                          ; the stack segment survived
        mov ax, ss
        EXPECT ax, SEL_DATA0
        mov ax, es
        EXPECT ax, SEL_DATA0

        CASE 9                          ; to ring 3 by IRETD
        ENTER_RING3 SEL_CODE3, SEL_DATA3, STACK3_TOP
        mov ax, cs
        EXPECT ax, SEL_CODE3
        mov ax, ss
        EXPECT ax, SEL_DATA3
        mov ax, ds                      ; level 0 data is not for CPL 3
        EXPECT ax, 0
        mov ax, SEL_DATA3
        mov ds, ax
        mov al, [gdt + (SEL_CODE3 & ~7) + 5]   ; the IRETD loaded both
        EXPECT al, ACC_CODE3 | 1
        mov al, [gdt + (SEL_DATA3 & ~7) + 5]
        EXPECT al, ACC_DATA3 | 1
        mov ax, SEL_DATA3
        mov ds, ax
        mov es, ax

        CASE 10                         ; through a call gate with a parameter
        mov ebx, esp
        push dword 0xabcd1234
        xor eax, eax
        call SEL_GATE:0
        EXPECT eax, 0x600d
        EXPECT esp, ebx                 ; RETF 4 released the parameter

        CASE 11                         ; through an interrupt gate of DPL 3
        xor eax, eax
        int 0x30
        EXPECT eax, 0x600d
        EXPECT esp, ebx
        mov ax, ds
        EXPECT ax, SEL_DATA3

        CASE 12                         ; a gate of DPL 0 refuses INT n
        PFAULT 13, 0x31 * 8 + 2, int 0x31

        CASE 13                         ; CLI below IOPL
        PFAULT 13, 0, cli

        CASE 14                         ; level 0 data at CPL 3
        mov dx, SEL_DATA0
        PFAULT 13, SEL_DATA0, mov ds, dx

        CASE 15                         ; control registers at CPL 3
        PFAULT 13, 0, mov eax, cr0

        CASE 16                         ; HLT at CPL 3
        PFAULT 13, 0, hlt

        END_CASES

; Ring 0 entry of the call gate: the caller's frame and parameter.
gate_target:
        mov cx, cs
        cmp cx, SEL_CODE0
        jne .done
        cmp dword [esp + 8], 0xabcd1234
        jne .done
        cmp word [esp + 4], SEL_CODE3
        jne .done
        cmp word [esp + 16], SEL_DATA3
        jne .done
        lea ecx, [esp + 20]
        cmp ecx, STACK0_TOP
        jne .done
        mov eax, 0x600d
.done:  retf 4

; INT 30h from ring 3: the inner-level frame.
int30_handler:
        mov cx, cs
        cmp cx, SEL_CODE0
        jne .done
        cmp word [esp + 4], SEL_CODE3
        jne .done
        cmp word [esp + 16], SEL_DATA3
        jne .done
        cmp [esp + 12], ebx
        jne .done
        mov eax, 0x600d
.done:  iretd

        PM_HANDLERS SEL_DATA0

        FAULT_DATA
        GDT_START
        SEG_AT_BASE ACC_CODE3
        SEG_AT_BASE ACC_DATA3
        TSS_DESC tss, 0x67
        GATE SEL_CODE0, gate_target, ACC_CALLGATE3, 1
        SEG_AT_BASE 0x90                ; read-only data
        SEG_AT_BASE 0x12                ; read/write data, not present
        SEG_AT_BASE ACC_CODE0
        SEG_AT_BASE ACC_DATA0
gdt_end:

        align 8
idt:    EXCEPTION_GATES SEL_CODE0
        times 0x30 - 32 dq 0
        GATE SEL_CODE0, int30_handler, ACC_INTGATE3, 0
        GATE SEL_CODE0, int30_handler, ACC_INTGATE0, 0
idt_end:

        TABLE_POINTERS

        align 4
tss:    TSS_STACK0 STACK0_TOP, SEL_DATA0
