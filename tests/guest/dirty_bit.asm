; The accessed and dirty bits of page-table entries: with 0-4 MB mapped one
; to one and every entry clean, a read of a fresh page sets A alone, a
; write after it sets D; a page written first gets both; after the guest
; clears D and reloads CR3 a read leaves it clear and a write sets it
; again; the same at CPL 3; the directory entry gets A, never D.
%include "check.inc"
%include "pmode.inc"

SEL_TSS     equ 0x18
SEL_FLAT0   equ 0x20                    ; base 0: linear addresses
SEL_CODE3   equ 0x2b
SEL_DATA3   equ 0x33
SEL_FLAT3   equ 0x3b
STACK0_TOP  equ 0xf000
STACK3_TOP  equ 0xe000

PAGE_DIR    equ 0x20000
TABLE0      equ 0x21000                 ; 0-4 MB
PAGE_A      equ 0x300000                ; read, then written
PAGE_B      equ 0x301000                ; written first
PAGE_C      equ 0x302000                ; the same as A, at CPL 3

; The A and D bits of a page's table entry, into EAX.
%macro AD_BITS 1
        mov eax, [es:TABLE0 + ((%1) >> 12) * 4]
        and eax, PG_A | PG_D
%endmacro

start:  ENTER_PM SEL_CODE0, SEL_DATA0, SEL_TSS, STACK0_TOP

        mov ax, SEL_FLAT0
        mov es, ax
        MAP_FIRST_4MB PAGE_DIR, TABLE0  ; one to one, clean
        PAGING_ON PAGE_DIR

        CASE 1                          ; a read sets A alone
        mov eax, [es:PAGE_A + 0x10]
        AD_BITS PAGE_A
        EXPECT eax, PG_A

        CASE 2                          ; a write after it sets D
        mov dword [es:PAGE_A + 0x10], 0x600d
        AD_BITS PAGE_A
        EXPECT eax, PG_A | PG_D
        mov eax, [es:PAGE_A + 0x10]
        EXPECT eax, 0x600d

        CASE 3                          ; a page written first gets both
        mov byte [es:PAGE_B + 0xfff], 1
        AD_BITS PAGE_B
        EXPECT eax, PG_A | PG_D

        CASE 4                          ; D cleared and the cache flushed
        and dword [es:TABLE0 + (PAGE_A >> 12) * 4], ~PG_D
        mov eax, cr3
        mov cr3, eax
        mov eax, [es:PAGE_A + 0x10]
        EXPECT eax, 0x600d
        AD_BITS PAGE_A
        EXPECT eax, PG_A
        add dword [es:PAGE_A + 0x10], 1  ; a read-modify-write
        AD_BITS PAGE_A
        EXPECT eax, PG_A | PG_D

        CASE 5                          ; at CPL 3
        ENTER_RING3 SEL_CODE3, SEL_DATA3, STACK3_TOP
        mov ax, SEL_FLAT3
        mov es, ax
        mov eax, [es:PAGE_C]
        AD_BITS PAGE_C
        EXPECT eax, PG_A
        mov [es:PAGE_C], eax
        AD_BITS PAGE_C
        EXPECT eax, PG_A | PG_D

        CASE 6                          ; the directory entry: A, no D
        mov eax, [es:PAGE_DIR]
        and eax, PG_A | PG_D
        EXPECT eax, PG_A

        END_CASES

unexpected:
        jmp fail

        GDT_START
        TSS_DESC tss, 0x67
        SEG_AT_ZERO ACC_DATA0
        SEG_AT_BASE ACC_CODE3
        SEG_AT_BASE ACC_DATA3
        SEG_AT_ZERO ACC_DATA3
gdt_end:

        align 8
idt:    IDT_GATES 32
idt_end:

        TABLE_POINTERS

        align 4
tss:    TSS_STACK0 STACK0_TOP, SEL_DATA0
