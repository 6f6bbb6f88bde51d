; Port accesses of native code made while a virtual-8086 task runs under a
; monitor whose I/O bitmap closes ports E0h-E7h. The V86 code calls native
; code through the far pointer at offset 12 (the test fills it in); each
; closed access of that code comes back to the monitor as #GP(0) at the
; privileged I/O stub, and the monitor performs the IN or OUT itself, steps
; over it and returns. Then the V86 code asks the monitor to leave.
%include "check.inc"
%include "pmode.inc"

native_entry: dd 0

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
        V86_LINEAR_IP ebx, esp + 16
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
        V86_LINEAR_IP ebx, esp + 16     ; the byte after the prefix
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

        GDT_START
        TSS_DESC tss, tss_end - tss - 1
        SEG_AT_ZERO ACC_DATA0
gdt_end:

        align 8
idt:    IDT_GATES 0x22, 13, SEL_CODE0, monitor_gp, ACC_INTGATE0, \
                        0x21, SEL_CODE0, monitor_int21, ACC_INTGATE3
idt_end:

        TABLE_POINTERS

        align 4
tss:    TSS_IO_BITMAP STACK0_TOP, SEL_DATA0, 0xe0, 0xff ; ports E0h-E7h closed
tss_end:
