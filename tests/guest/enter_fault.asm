; ENTER whose final stack position cannot be written raises #PF before it
; changes anything: no push, ESP and EBP as they were, CR2 at that
; position. With paging on, 0-4 MB one to one but for a page that is not
; present and a read-only user page.
;   1  32-bit ENTER 200h,0 at CPL 0: the frame ends in the absent page
;   2  the same once the page is present: it runs
;   3  16-bit ENTER 120h,3 on a 16-bit stack: the pushes fit, the frame
;      ends in the absent page
;   4  the same once the page is present: BP, the two outer frame pointers
;      and the new one pushed, SP and BP alone changed
;   5  ENTER at CPL 3 whose frame ends in the read-only page: error 7, no
;      push; one that fits runs
%include "check.inc"
%include "pmode.inc"

SEL_CODE3   equ 0x1b
SEL_DATA3   equ 0x23
SEL_TSS     equ 0x28
SEL_FLAT0   equ 0x30
SEL_FLAT3   equ 0x3b
SEL_STACK16 equ 0x40                    ; 16-bit stack, base 2F2000h
STACK0_TOP  equ 0xf000

PAGE_DIR    equ 0x20000
TABLE0      equ 0x21000
ABSENT      equ 0x300000
READ_ONLY   equ 0x302000

start:  ENTER_PM SEL_CODE0, SEL_DATA0, SEL_TSS, STACK0_TOP
        mov ax, SEL_FLAT0
        mov es, ax
        MAP_FIRST_4MB PAGE_DIR, TABLE0
        mov dword [es:TABLE0 + (ABSENT >> 12) * 4], ABSENT | PG_U | PG_W
        mov dword [es:TABLE0 + (READ_ONLY >> 12) * 4], READ_ONLY | PG_U | PG_P
        PAGING_ON PAGE_DIR

        CASE 1
        mov ax, SEL_FLAT0
        mov ss, ax
        mov esp, 0x301100
        mov ebp, 0x11223344
        PFAULT 14, 2, {enter 0x200, 0}
        EXPECT esp, 0x301100
        EXPECT ebp, 0x11223344
        mov eax, cr2
        EXPECT eax, 0x300efc

        CASE 2
        or dword [es:TABLE0 + (ABSENT >> 12) * 4], PG_P
        mov eax, cr3
        mov cr3, eax
        enter 0x200, 0
        EXPECT esp, 0x300efc
        EXPECT ebp, 0x3010fc
        mov eax, [es:0x3010fc]
        EXPECT eax, 0x11223344

        CASE 3                          ; a 16-bit stack based at 2F2000h
        and dword [es:TABLE0 + (ABSENT >> 12) * 4], ~PG_P
        mov eax, cr3
        mov cr3, eax
        mov word [es:0x3011fe], 0x1111  ; the outer frame pointers at BP-2, BP-4
        mov word [es:0x3011fc], 0x2222
        mov ax, SEL_STACK16
        mov ss, ax
        mov esp, 0xf100                 ; SS:SP = 301100h
        mov ebp, 0xabcdf200
        PFAULT 14, 2, {o16 enter 0x120, 3}
        EXPECT esp, 0xf100
        EXPECT ebp, 0xabcdf200
        mov eax, cr2
        EXPECT eax, 0x300fd8

        CASE 4
        or dword [es:TABLE0 + (ABSENT >> 12) * 4], PG_P
        mov eax, cr3
        mov cr3, eax
        o16 enter 0x120, 3
        EXPECT esp, 0xefd8
        EXPECT ebp, 0xabcdf0fe
        mov eax, [es:0x3010fc]
        EXPECT eax, 0xf200 << 16 | 0x1111
        mov eax, [es:0x3010f8]
        EXPECT eax, 0x2222 << 16 | 0xf0fe
        mov ax, SEL_DATA0
        mov ss, ax
        mov esp, STACK0_TOP

        CASE 5                          ; to ring 3
        ENTER_RING3 SEL_CODE3, SEL_DATA3, STACK0_TOP - 0x1000
        mov ax, SEL_DATA3
        mov ds, ax
        mov ax, SEL_FLAT3
        mov es, ax
        mov ss, ax
        mov esp, 0x303008
        mov ebp, 0x55667788
        mov dword [es:0x303004], 0x5a5a5a5a
        PFAULT 14, 7, {enter 0x10, 0}
        EXPECT esp, 0x303008
        EXPECT ebp, 0x55667788
        mov eax, [es:0x303004]
        EXPECT eax, 0x5a5a5a5a
        enter 0x4, 0                    ; the frame ends in the page of ESP
        EXPECT esp, 0x303000
        EXPECT ebp, 0x303004
        mov eax, [es:0x303004]
        EXPECT eax, 0x55667788

        END_CASES

unexpected:
        jmp fail

        PM_HANDLERS SEL_DATA0

        FAULT_DATA

        GDT_START
        SEG_AT_BASE ACC_CODE3
        SEG_AT_BASE ACC_DATA3
        TSS_DESC tss, 0x67
        SEG_AT_ZERO ACC_DATA0
        SEG_AT_ZERO ACC_DATA3
        DESC 0x2f2000, 0xffff, ACC_DATA0, 0 ; 16-bit stack (B clear)
gdt_end:

        align 8
idt:    EXCEPTION_GATES SEL_CODE0
idt_end:

        TABLE_POINTERS

        align 4
tss:    TSS_STACK0 STACK0_TOP, SEL_DATA0
