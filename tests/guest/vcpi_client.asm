; A VCPI client: asks for the interface, switches from real mode into its
; own 16-bit protected mode, comes back into virtual-8086 mode through the
; manager's protected-mode entry, and then runs under the V86 monitor.
;   1  INT 67h AX=DE00h with CX=0, DI=0012h finds VCPI from real mode
;   2  DE01h fills the three descriptors and gives the entry offset
;   3  DE0Ch reaches the client's protected-mode code at CPL 0
;   4  the entry's DE0Ch returns in virtual-8086 mode (VM set)
;   5  DE00h now answers without the detection registers
;   6  HLT under the monitor resumes after the next interrupt
;   7  MOV EAX, CR0 under the monitor gives CR0 with PE set
%include "check.inc"
%include "pmode.inc"

in_pm:  db 0
pm_cs:  dw 0
vcpi_entry: dd 0
        dw 0x08
saved_ticks: dw 0

start:  xor ax, ax
        mov es, ax
        cli
        in al, 0x21
        and al, ~0x01                   ; IRQ 0
        out 0x21, al

        CASE 1
        mov ax, 0xde00
        xor cx, cx
        mov di, 0x0012
        int 0x67
        EXPECT ah, 0
        EXPECT bx, 0x0100

        CASE 2
        push cs
        pop es
        mov di, 0x3000                  ; 4 KB page table
        mov si, gdt + 8                 ; three descriptors
        mov ax, 0xde01
        int 0x67
        EXPECT ah, 0
        mov [vcpi_entry], ebx
        mov al, [gdt + 8 + 5]
        EXPECT al, 0x9a

        CASE 3
        mov esi, BASE + switch
        mov ax, 0xde0c
        int 0x67
        jmp fail                        ; never comes back here

pm_entry:                               ; 16-bit protected mode, CPL 0
        mov ax, 0x28
        mov ds, ax
        mov ss, ax
        mov sp, pm_stack_top
        mov byte [in_pm], 1
        mov [pm_cs], cs
        ; The virtual-8086 frame for the way back.
        push dword 0                    ; GS
        push dword 0                    ; FS
        push dword 0x1000               ; DS
        push dword 0x1000               ; ES
        push dword 0x1000               ; SS
        push dword 0xfff0               ; ESP
        push dword 0                    ; EFLAGS (the manager's)
        push dword 0x1000               ; CS
        push dword back_in_v86          ; EIP
        mov ax, 0xde0c
        o32 call far [vcpi_entry]
        jmp $

back_in_v86:
        mov al, [cs:in_pm]
        EXPECT al, 1
        mov ax, [cs:pm_cs]
        and ax, 3
        EXPECT ax, 0

        CASE 4
        pushfd
        pop eax
        shr eax, 17
        and ax, 1
        EXPECT ax, 0                    ; VM is invisible to PUSHFD in V86 mode
        smsw ax
        and ax, 1
        EXPECT ax, 1                    ; but PE is on

        CASE 5
        mov ax, 0xde00
        mov cx, 5
        xor di, di
        int 0x67
        EXPECT ah, 0

        CASE 6
        xor ax, ax
        mov es, ax
        mov ax, [es:0x46c]
        mov [cs:saved_ticks], ax
        sti
        hlt
        cli
        mov ax, [es:0x46c]
        sub ax, [cs:saved_ticks]
        EXPECT ax, 1

        CASE 7
        mov eax, cr0
        and eax, 1
        EXPECT eax, 1
        END_CASES

        align 4
switch: dd 0                            ; CR3: no paging
        dd BASE + gdtr
        dd BASE + idtr
        dw 0                            ; LDTR
        dw 0x30                         ; TR
        dd pm_entry
        dw 0x20

gdtr:   dw gdt_end - gdt - 1
        dd BASE + gdt
idtr:   dw 0
        dd 0

        align 8
gdt:    dq 0
        times 3 dq 0                    ; the manager's three descriptors
        DESC BASE, 0xffff, ACC_CODE0, 0 ; 20h: 16-bit code
        DESC BASE, 0xffff, ACC_DATA0, 0 ; 28h: 16-bit data and stack
        TSS_DESC tss, 0x67              ; 30h
gdt_end:

        align 16
tss:    times 0x68 db 0
        times 256 db 0
pm_stack_top:
