; Port accesses of native code made while a virtual-8086 task runs under a
; monitor whose I/O bitmap closes ports E0h-E7h. The V86 code calls native
; code through the far pointer at offset 12 (the test fills it in); each
; closed access of that code comes back to the monitor as #GP(0) at the
; privileged I/O stub, and the monitor performs the IN or OUT itself, steps
; over it and returns. Then the V86 code asks the monitor to leave.
%include "check.inc"
%include "pmode.inc"

native_entry: dd 0

SEL_CODE0   equ 0x08
SEL_DATA0   equ 0x10
SEL_TSS     equ 0x18
SEL_FLAT    equ 0x20                    ; base 0: V86 memory by linear address
STACK0_TOP  equ 0xf000
V86_SEG     equ BASE >> 4
V86_SP      equ 0xc000

start:  ENTER_PM SEL_CODE0, SEL_DATA0, SEL_TSS, STACK0_TOP

        CASE 1                          ; into V86 mode with IOPL 3
        ENTER_V86 V86_SEG, V86_SP, 0x3000, v86_code
v86_code:
        CASE 2                          ; native code's port accesses
        mov eax, 0x11223344
        mov edx, 0x55667788
        mov bp, sp
        call far [native_entry]
        EXPECT eax, 0x11223344
        EXPECT edx, 0x55667788
        EXPECT sp, bp

        CASE 3                          ; six closed accesses, one open
        mov eax, [gp_count]
        EXPECT eax, 6
        mov eax, [gp_error]
        EXPECT eax, 0

        CASE 4                          ; asking the monitor to leave
        mov ah, 2
        int 0x21
        jmp fail

        bits 32
pm_finish:
        mov ax, SEL_DATA0
        mov ds, ax
        END_CASES

; #GP from V86 mode: error code, EIP, CS, EFLAGS, ESP, SS, ES, DS, FS, GS.
; EAX and EDX are still the V86 task's.
monitor_gp:
        push ebx
        push ds
        push es
        mov bx, SEL_DATA0
        mov ds, bx
        mov bx, SEL_FLAT
        mov es, bx
        inc dword [gp_count]
        mov ebx, [esp + 12]
        mov [gp_error], ebx
        movzx ebx, word [esp + 20]
        shl ebx, 4
        add ebx, [esp + 16]             ; linear CS:IP
        mov bl, [es:ebx]
        inc dword [esp + 16]
        cmp bl, 0xec
        je .in8
        cmp bl, 0xed
        je .in16
        cmp bl, 0xee
        je .out8
        cmp bl, 0xef
        je .out16
        cmp bl, 0x66
        jne fail
        movzx ebx, word [esp + 20]      ; the byte after the prefix
        shl ebx, 4
        add ebx, [esp + 16]
        mov bl, [es:ebx]
        inc dword [esp + 16]
        cmp bl, 0xed
        je .in32
        cmp bl, 0xef
        je .out32
        jmp fail
.in8:   in al, dx
        jmp .back
.in16:  in ax, dx
        jmp .back
.in32:  in eax, dx
        jmp .back
.out8:  out dx, al
        jmp .back
.out16: out dx, ax
        jmp .back
.out32: out dx, eax
.back:  pop es
        pop ds
        pop ebx
        add esp, 4
        iretd

; INT 21h from V86 mode with IOPL 3, AH = 2: leave.
monitor_int21:
        cmp ah, 2
        je pm_finish
        iretd

unexpected:
        jmp fail

        align 4
gp_count:     dd 0
gp_error:     dd 0

        align 8
gdt:    dq 0
        DESC BASE, 0xfffff, ACC_CODE0, 0xc
        DESC BASE, 0xfffff, ACC_DATA0, 0xc
        DESC BASE + (tss - $$), tss_end - tss - 1, ACC_TSS, 0
        DESC 0, 0xfffff, ACC_DATA0, 0xc
gdt_end:

        align 8
idt:
%assign v 0
%rep 0x22
%if v == 13
        GATE SEL_CODE0, monitor_gp, ACC_INTGATE0, 0
%elif v == 0x21
        GATE SEL_CODE0, monitor_int21, ACC_INTGATE3, 0
%else
        GATE SEL_CODE0, unexpected, ACC_INTGATE0, 0
%endif
%assign v v + 1
%endrep
idt_end:

        TABLE_POINTERS

        align 4
tss:    TSS_STACK0 STACK0_TOP, SEL_DATA0
        times 0x66 - ($ - tss) db 0
        dw 0x68                         ; I/O bitmap offset
        times 0xe0 / 8 db 0             ; ports 00h-DFh open
        db 0xff                         ; ports E0h-E7h closed
        times 0x20 - 0xe0 / 8 - 1 db 0  ; up to FFh open
        db 0xff
tss_end:
