; Virtual-8086 mode with a monitor: IRETD from CPL 0 into a V86 task at
; 1000h; the I/O permission bitmap for IN and string I/O; INT n reaching the monitor through a
; DPL 3 gate with IOPL 3 (the V86 frame, data segments nulled); a gate to
; code of level 3 refused with #GP; INT3 that is not IOPL-sensitive; and
; with IOPL 0 the #GP the monitor emulates CLI, IN and INT n from, until
; the V86 code asks to leave.
%include "check.inc"
%include "pmode.inc"

SEL_TSS     equ 0x18
SEL_FLAT    equ 0x20                    ; base 0: V86 memory by linear address
SEL_CODE3   equ 0x28
STACK0_TOP  equ 0xf000
V86_SEG     equ BASE >> 4
V86_SP      equ 0xc000
EFLAGS_VM   equ 0x20000

start:  ENTER_PM SEL_CODE0, SEL_DATA0, SEL_TSS, STACK0_TOP

        CASE 1                          ; into V86 mode with IOPL 3
        ENTER_V86 V86_SEG, V86_SP, 0x3000, v86_code
v86_code:
        CASE 2                          ; real-mode style segments
        mov ax, cs
        EXPECT ax, V86_SEG
        mov ax, ds
        EXPECT ax, V86_SEG
        mov ax, fs
        EXPECT ax, 0
        EXPECT esp, V86_SP
        mov word [v86_mark], 0x5555     ; through DS base 10000h
        cmp word [v86_mark], 0x5555
        jne fail

        CASE 3                          ; the bitmap decides even at IOPL 3
        in al, 0x80
        mov eax, [gp_count]
        EXPECT eax, 0
        mov al, 0
        in al, 0x60                     ; closed: the monitor answers
        EXPECT al, 0x42
        mov eax, [gp_count]
        EXPECT eax, 1
        mov eax, [gp_error]
        EXPECT eax, 0
        mov dx, 0x80                    ; string I/O through the same bitmap
        mov si, v86_mark
        outsb
        EXPECT si, v86_mark + 1
        mov dx, 0x60
        mov di, v86_mark
        insb                            ; closed: the monitor skips it
        EXPECT di, v86_mark
        mov eax, [gp_count]
        EXPECT eax, 2

        CASE 4                          ; INT n with IOPL 3 reaches the monitor
        xor ecx, ecx
        mov ah, 0
        int 0x21
        EXPECT ecx, 0x600d
        mov ax, ds                      ; the V86 segments came back
        EXPECT ax, V86_SEG

        CASE 5                          ; INT3 through its DPL 3 gate
        xor ecx, ecx
        int3
        EXPECT ecx, 0x3333

        CASE 6                          ; a gate to code of level 3 is refused
        mov byte [emulated_int], 0
        int 0x22                        ; #GP(selector of the target)
        mov al, [emulated_int]
        EXPECT al, 0x22
        mov eax, [gp_error]
        EXPECT eax, SEL_CODE3
        mov eax, [gp_count]
        EXPECT eax, 3

        CASE 7                          ; the monitor takes IOPL away
        mov ah, 1
        int 0x21
        cli                             ; emulated after #GP(0)
        mov eax, [gp_count]
        EXPECT eax, 4

        CASE 8                          ; INT n is now IOPL-sensitive
        mov byte [emulated_int], 0
        mov ah, 0
        int 0x21
        mov al, [emulated_int]
        EXPECT al, 0x21
        mov eax, [gp_count]
        EXPECT eax, 5
        mov eax, [gp_error]
        EXPECT eax, 0

        CASE 9                          ; INT3 is not
        xor ecx, ecx
        int3
        EXPECT ecx, 0x3333
        mov eax, [gp_count]
        EXPECT eax, 5

        CASE 10                         ; asking the monitor to leave
        mov ah, 2
        int 0x21
        jmp fail

        bits 32
; Back in protected mode at CPL 0, inside the monitor.
pm_finish:
        mov ax, SEL_DATA0
        mov ds, ax
        mov ax, cs
        EXPECT ax, SEL_CODE0
        pushfd
        pop eax
        and eax, EFLAGS_VM
        EXPECT eax, 0
        mov eax, [gp_count]
        EXPECT eax, 6

        END_CASES

; #GP from V86 mode: error code, EIP, CS, EFLAGS, ESP, SS, ES, DS, FS, GS.
monitor_gp:
        push eax
        push ebx
        push ds
        push es
        mov ax, SEL_DATA0
        mov ds, ax
        mov ax, SEL_FLAT
        mov es, ax
        mov eax, [esp + 16]
        mov [gp_error], eax
        inc dword [gp_count]
        V86_LINEAR_IP ebx, esp + 20
        mov al, [es:ebx]
        cmp al, 0xfa
        je .cli
        cmp al, 0xe4
        je .in_imm
        cmp al, 0xcd
        je .int
        cmp al, 0x6c                    ; INSB
        je .skip_one
        jmp fail
.cli:   and dword [esp + 28], ~0x200
.skip_one:
        inc dword [esp + 20]
        jmp .back
.in_imm:
        mov byte [esp + 12], 0x42       ; the V86 task's AL
        add dword [esp + 20], 2
        jmp .back
.int:   mov al, [es:ebx + 1]
        mov [emulated_int], al
        add dword [esp + 20], 2
        cmp byte [esp + 13], 2          ; the V86 task's AH
        je pm_finish
.back:  pop es
        pop ds
        pop ebx
        pop eax
        add esp, 4
        iretd

; INT 21h from V86 mode with IOPL 3: EIP, CS, EFLAGS, ESP, SS, ES, DS, FS, GS.
monitor_int21:
        xor ecx, ecx
        mov bx, ds                      ; all four nulled by the entry
        mov si, es
        or bx, si
        mov si, fs
        or bx, si
        mov si, gs
        or bx, si
        jnz .done
        cmp word [esp + 4], V86_SEG
        jne .done
        test dword [esp + 8], EFLAGS_VM
        jz .done
        cmp dword [esp + 12], V86_SP
        jne .done
        cmp word [esp + 16], V86_SEG
        jne .done
        cmp word [esp + 24], V86_SEG
        jne .done
        mov ecx, 0x600d
        cmp ah, 1
        jne .done
        and dword [esp + 8], ~0x3000    ; IOPL 0 from now on
.done:  iretd

monitor_int3:
        xor ecx, ecx
        test dword [esp + 8], EFLAGS_VM
        jz .done
        mov ecx, 0x3333
.done:  iretd

unexpected:
        jmp fail

        align 4
gp_count:     dd 0
gp_error:     dd 0
emulated_int: db 0
        align 2
v86_mark:     dw 0

        GDT_START
        TSS_DESC tss, tss_end - tss - 1
        SEG_AT_ZERO ACC_DATA0
        SEG_AT_BASE ACC_CODE3
gdt_end:

        align 8
idt:    IDT_GATES 0x23, 3, SEL_CODE0, monitor_int3, ACC_INTGATE3, \
                        13, SEL_CODE0, monitor_gp, ACC_INTGATE0, \
                        0x21, SEL_CODE0, monitor_int21, ACC_INTGATE3, \
                        0x22, SEL_CODE3, unexpected, ACC_INTGATE3
idt_end:

        TABLE_POINTERS

        align 4
tss:    TSS_IO_BITMAP STACK0_TOP, SEL_DATA0, 0x60, 0x01 ; port 60h closed
tss_end:
