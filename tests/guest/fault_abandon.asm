; Page faults whose handler never returns to the faulting instruction, as a
; DOS extender's host ends or cures a client: paging on, the client at
; ring 3 reads pages that are not present.
;   1  twenty faults are cured, more than faults can nest: the handler
;      steps over the read and returns to ring 3, which goes on
;   2  the next fault ends the client: the handler goes back to real
;      mode (CR0 PE and PG cleared, the real-mode vector table) and stops
;      there, in the middle of the faulting read
; Records at RECORDS: the fault count, then CR2 of each. Run on the main
; loop: each fault is a nested run that the handler abandons.
%include "check.inc"
%include "pmode.inc"

SEL_CODE3   equ 0x1b
SEL_DATA3   equ 0x23
SEL_TSS     equ 0x28
SEL_FLAT0   equ 0x30
SEL_FLAT3   equ 0x3b
SEL_CODE16  equ 0x40
SEL_DATA16  equ 0x48
STACK0_TOP  equ 0xf000
STACK3_TOP  equ 0xe000

PAGE_DIR    equ 0x20000
TABLE0      equ 0x21000
RECORDS     equ 0x24000
CURED       equ 0x300000                ; not present
FATAL       equ 0x301000                ; not present

start:  mov [rm_sp], sp
        push word 0x0002                ; NT and IOPL clear
        popf
        ENTER_PM SEL_CODE0, SEL_DATA0, SEL_TSS, STACK0_TOP

        mov ax, SEL_FLAT0
        mov es, ax
        mov dword [es:RECORDS], 0
        MAP_FIRST_4MB PAGE_DIR, TABLE0
        mov dword [es:TABLE0 + (CURED >> 12) * 4], 0
        mov dword [es:TABLE0 + (FATAL >> 12) * 4], 0
        PAGING_ON PAGE_DIR

        CASE 1
        ENTER_RING3 SEL_CODE3, SEL_DATA3, STACK3_TOP
        mov ax, SEL_FLAT3
        mov es, ax
        mov ecx, 20
.cure:  mov ebx, 0x12345678
        mov ebx, [es:CURED]             ; 7 bytes: the cure steps over it
        cmp ebx, 0x12345678
        jne fail
        loop .cure

        CASE 2
        mov eax, [es:FATAL]
        jmp fail                        ; the handler never comes back

; #PF: error code, EIP, CS, EFLAGS, ESP, SS.
page_fault:
        push eax
        push ebx
        mov ax, SEL_FLAT0
        mov ds, ax
        mov ebx, [RECORDS]
        inc dword [RECORDS]
        mov eax, cr2
        mov [RECORDS + 4 + ebx * 4], eax
        cmp eax, CURED
        jne .end
        pop ebx
        pop eax
        add esp, 4
        add dword [esp], 7
        iretd
.end:   jmp SEL_CODE16:pm16             ; end the client: back to real mode
        bits 16
pm16:   mov ax, SEL_DATA16
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov eax, cr0
        and eax, 0x7ffffffe
        mov cr0, eax
        jmp 0x1000:real
real:   mov ax, cs
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, [rm_sp]
        o32 lidt [rm_idt]
        CASE 3
        mov eax, cr0
        and eax, 0x80000001
        EXPECT eax, 0
        END_CASES

        bits 32
unexpected:
        jmp fail

rm_sp:  dw 0
rm_idt: dw 0x3ff
        dd 0

        GDT_START
        SEG_AT_BASE ACC_CODE3
        SEG_AT_BASE ACC_DATA3
        TSS_DESC tss, 0x67
        SEG_AT_ZERO ACC_DATA0
        SEG_AT_ZERO ACC_DATA3
        DESC BASE, 0xffff, ACC_CODE0, 0     ; 16-bit code and data
        DESC BASE, 0xffff, ACC_DATA0, 0
gdt_end:

        align 8
idt:    IDT_GATES 32, 14, SEL_CODE0, page_fault, ACC_INTGATE0
idt_end:

        TABLE_POINTERS

        align 4
tss:    TSS_STACK0 STACK0_TOP, SEL_DATA0
