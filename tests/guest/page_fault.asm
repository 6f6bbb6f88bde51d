; Paging with a page-fault handler that maps pages on demand. The tables
; map 0-8 MB one to one (user, writable), 8-12 MB to supervisor pages and
; 12-16 MB to user pages under a supervisor directory entry; some entries
; are held back, and one page in the first 4 MB is a supervisor page. Each case touches one such page, at CPL 0 or
; CPL 3; the handler records CR2 and the error code, fixes the entry
; (present bit, write bit, user bit; the directory entry first when that
; one is missing), reloads CR3 and returns, and the access completes.
; Records: at physical RECORDS a count, then (CR2, error code) pairs.
%include "check.inc"
%include "pmode.inc"

SEL_CODE3   equ 0x1b
SEL_DATA3   equ 0x23
SEL_TSS     equ 0x28
SEL_FLAT0   equ 0x30                    ; base 0: linear addresses
SEL_FLAT3   equ 0x3b
STACK0_TOP  equ 0xf000
STACK3_TOP  equ 0xe000

PAGE_DIR    equ 0x20000
TABLE0      equ 0x21000                 ; 0-4 MB
TABLE1      equ 0x22000                 ; 4-8 MB, its directory entry absent
TABLE2      equ 0x23000                 ; 8-12 MB, supervisor
RECORDS     equ 0x24000
TABLE3      equ 0x25000                 ; 12-16 MB, user under a supervisor directory entry

start:  ENTER_PM SEL_CODE0, SEL_DATA0, SEL_TSS, STACK0_TOP

        mov ax, SEL_FLAT0
        mov es, ax
        cld
        mov edi, PAGE_DIR               ; empty directory, no records
        xor eax, eax
        mov ecx, 1024
        rep stosd
        mov dword [es:RECORDS], 0
        mov edi, TABLE0                 ; 0-8 MB one to one
        mov eax, PG_U | PG_W | PG_P
        mov ecx, 2048
.map:   stosd
        add eax, 0x1000
        loop .map
        mov edi, TABLE2                 ; 8-12 MB for the supervisor
        mov eax, 0x800000 | PG_W | PG_P
        mov ecx, 1024
.sup:   stosd
        add eax, 0x1000
        loop .sup
        mov edi, TABLE3
        mov eax, 0xc00000 | PG_U | PG_W | PG_P
        mov ecx, 1024
.umap:  stosd
        add eax, 0x1000
        loop .umap
        mov dword [es:PAGE_DIR + 0], TABLE0 | PG_U | PG_W | PG_P
        mov dword [es:PAGE_DIR + 4], TABLE1 | PG_U | PG_W
        mov dword [es:PAGE_DIR + 8], TABLE2 | PG_W | PG_P
        mov dword [es:PAGE_DIR + 12], TABLE3 | PG_W | PG_P
        mov dword [es:TABLE0 + 0x305 * 4], 0x305000 | PG_W | PG_P
        mov dword [es:TABLE0 + 0x300 * 4], 0x300000 | PG_U | PG_W
        mov dword [es:TABLE0 + 0x301 * 4], 0x301000 | PG_U | PG_W
        mov dword [es:TABLE0 + 0x302 * 4], 0x302000 | PG_U | PG_W
        mov dword [es:TABLE0 + 0x303 * 4], 0x303000 | PG_U | PG_W
        mov dword [es:TABLE0 + 0x304 * 4], 0x304000 | PG_U | PG_P
        mov dword [es:0x300010], 0xa0000000
        mov dword [es:0x302030], 0xa0000002
        mov dword [es:0x400070], 0xa0000004
        mov dword [es:0x800060], 0xa0000006
        mov dword [es:0x305080], 0xa0000008
        mov dword [es:0xc00090], 0xa000000a

        mov eax, PAGE_DIR
        mov cr3, eax
        mov eax, cr0
        or eax, 0x80000000
        mov cr0, eax

        CASE 1                          ; supervisor read, not present
        mov eax, [es:0x300010]
        EXPECT eax, 0xa0000000

        CASE 2                          ; supervisor write, not present
        mov dword [es:0x301020], 0xb0000001
        mov eax, [es:0x301020]
        EXPECT eax, 0xb0000001

        CASE 3                          ; to ring 3
        ENTER_RING3 SEL_CODE3, SEL_DATA3, STACK3_TOP
        mov ax, SEL_DATA3
        mov ds, ax
        mov ax, SEL_FLAT3
        mov es, ax
        mov ax, cs
        EXPECT ax, SEL_CODE3

        CASE 4                          ; user read, not present
        mov eax, [es:0x302030]
        EXPECT eax, 0xa0000002

        CASE 5                          ; user write, not present
        mov dword [es:0x303040], 0xb0000003
        mov eax, [es:0x303040]
        EXPECT eax, 0xb0000003

        CASE 6                          ; user read, directory entry absent
        mov eax, [es:0x400070]
        EXPECT eax, 0xa0000004

        CASE 7                          ; user write to a read-only page
        mov dword [es:0x304050], 0xb0000005
        mov eax, [es:0x304050]
        EXPECT eax, 0xb0000005

        CASE 8                          ; user read of a supervisor page
        mov eax, [es:0x800060]
        EXPECT eax, 0xa0000006

        CASE 9                          ; a supervisor table entry under a user one
        mov eax, [es:0x305080]
        EXPECT eax, 0xa0000008

        CASE 10                         ; a user table entry under a supervisor one
        mov eax, [es:0xc00090]
        EXPECT eax, 0xa000000a

        END_CASES

; #PF: error code, EIP, CS, EFLAGS (ESP, SS from ring 3). The tables lie in
; the one-to-one part, so an entry's physical address is its linear one.
page_fault:
        push eax
        push ebx
        push ds
        mov ax, SEL_FLAT0
        mov ds, ax
        mov ebx, [RECORDS]
        inc dword [RECORDS]
        mov eax, cr2
        mov [RECORDS + 4 + ebx * 8], eax
        mov eax, [esp + 12]
        mov [RECORDS + 8 + ebx * 8], eax
        mov eax, cr2                    ; the directory entry
        shr eax, 22
        lea eax, [PAGE_DIR + eax * 4]
        test dword [eax], PG_P
        jnz .table
        or dword [eax], PG_P
        jmp .flush
.table: mov ebx, [eax]                  ; the table entry
        and ebx, ~0xfff
        push eax
        mov eax, cr2
        shr eax, 10
        and eax, 0xffc
        add ebx, eax
        pop eax
        test dword [esp + 12], PG_P
        jnz .protection
        or dword [ebx], PG_P
        jmp .flush
.protection:
        test dword [esp + 12], PG_W
        jz .user
        or dword [ebx], PG_W
        jmp .flush
.user:  or dword [ebx], PG_U
        or dword [eax], PG_U
.flush: mov eax, cr3
        mov cr3, eax
        pop ds
        pop ebx
        pop eax
        add esp, 4
        iretd

unexpected:
        jmp fail

        GDT_START
        SEG_AT_BASE ACC_CODE3
        SEG_AT_BASE ACC_DATA3
        TSS_DESC tss, 0x67
        SEG_AT_ZERO ACC_DATA0
        SEG_AT_ZERO ACC_DATA3
gdt_end:

        align 8
idt:    IDT_GATES 32, 14, SEL_CODE0, page_fault, ACC_INTGATE0
idt_end:

        TABLE_POINTERS

        align 4
tss:    TSS_STACK0 STACK0_TOP, SEL_DATA0
