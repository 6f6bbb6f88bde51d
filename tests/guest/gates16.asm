; 286 gates in 32-bit protected mode: interrupt, trap and call gates of
; the 16-bit types take the low word of the gate's offset, whatever its
; unused high word holds, and build 16-bit frames; a 32-bit call gate
; keeps its whole offset for a CALL with 16-bit operand size.
%include "check.inc"
%include "pmode.inc"

SEL_TSS     equ 0x18
SEL_CALL16  equ 0x20                    ; 16-bit call gate, high word 1234h
SEL_CALL32  equ 0x28                    ; 32-bit call gate
STACK0_TOP  equ 0xf000

; GATE_JUNK selector, label, access byte: a gate whose high offset word is
; not the label's but 1234h.
%macro GATE_JUNK 3
        dw ((%2) - $$) & 0xffff
        dw %1
        db 0
        db %3
        dw 0x1234
%endmacro

ACC_INTGATE16   equ 0x86                ; 16-bit interrupt gate, DPL 0
ACC_TRAPGATE16  equ 0x87
ACC_CALLGATE16  equ 0x84
ACC_CALLGATE32  equ 0x8c

start:  ENTER_PM SEL_CODE0, SEL_DATA0, SEL_TSS, STACK0_TOP

        CASE 1                          ; INT n through a 16-bit interrupt gate
        xor eax, eax
        mov ebx, esp
        sti
        int 0x30
after_int30:
        EXPECT eax, 0x600d
        EXPECT esp, ebx                 ; a 6-byte frame, popped by IRET
        mov eax, [frame_ip]
        EXPECT eax, after_int30
        mov eax, [frame_cs]
        EXPECT eax, SEL_CODE0
        mov eax, [frame_flags]          ; IF was set at the INT
        and eax, 0x200
        EXPECT eax, 0x200
        mov eax, [handler_flags]        ; and is clear in the handler
        and eax, 0x200
        EXPECT eax, 0
        cli

        CASE 2                          ; through a 16-bit trap gate IF stays
        xor eax, eax
        sti
        int 0x31
        EXPECT eax, 0x600d
        mov eax, [handler_flags]
        and eax, 0x200
        EXPECT eax, 0x200
        cli

        CASE 3                          ; an exception through a 16-bit gate: a word error code
        mov dword [resume], after_ud
ud_at:  ud2
        jmp fail
after_ud:
        mov eax, [frame_ip]             ; #UD pushes no error code
        EXPECT eax, ud_at
        mov ax, 0x7ff8
        mov ebx, esp
        mov dword [resume], after_gp
gp_at:  mov ds, ax                      ; #GP(7FF8h) through the 16-bit gate 13
        jmp fail
after_gp:
        mov ax, SEL_DATA0
        mov ds, ax
        EXPECT esp, ebx
        mov eax, [frame_error]
        EXPECT eax, 0x7ff8
        mov eax, [frame_ip]
        EXPECT eax, gp_at

        CASE 4                          ; far CALL through a 16-bit call gate
        xor eax, eax
        mov ebx, esp
        call SEL_CALL16:0
after_call16:
        EXPECT eax, 0x600d
        EXPECT esp, ebx                 ; words pushed, RETF 16-bit
        mov eax, [frame_ip]
        EXPECT eax, after_call16
        mov eax, [frame_cs]
        EXPECT eax, SEL_CODE0

        CASE 5                          ; a 16-bit CALL through a 32-bit gate
        xor eax, eax
        mov ebx, esp
        db 0x66, 0x9a                   ; call word SEL_CALL32:0
        dw 0, SEL_CALL32
after_call32:
        EXPECT eax, 0x600d
        EXPECT esp, ebx
        mov eax, [frame_ip]             ; double words pushed
        EXPECT eax, after_call32
        mov eax, [frame_cs]
        EXPECT eax, SEL_CODE0

        END_CASES

; 16-bit interrupt and trap gate handlers in 32-bit code: a frame of
; words IP, CS, FLAGS; IRET with 16-bit operand size.
int30_handler:
        movzx ecx, word [esp]
        mov [frame_ip], ecx
        movzx ecx, word [esp + 2]
        mov [frame_cs], ecx
        movzx ecx, word [esp + 4]
        mov [frame_flags], ecx
        pushfd
        pop dword [handler_flags]
        mov eax, 0x600d
        o16 iret

; Exceptions 6 and 13 through 16-bit gates: record the frame, resume at
; [resume].
ud_handler:
        movzx ecx, word [esp]
        mov [frame_ip], ecx
        mov cx, [resume]
        mov [esp], cx
        o16 iret
gp_handler:
        movzx ecx, word [esp]
        mov [frame_error], ecx
        movzx ecx, word [esp + 2]
        mov [frame_ip], ecx
        add esp, 2
        mov cx, [resume]
        mov [esp], cx
        o16 iret

; Call gate targets: a 16-bit gate pushes IP and CS as words.
call16_target:
        movzx ecx, word [esp]
        mov [frame_ip], ecx
        movzx ecx, word [esp + 2]
        mov [frame_cs], ecx
        mov eax, 0x600d
        o16 retf
call32_target:
        mov ecx, [esp]
        mov [frame_ip], ecx
        mov ecx, [esp + 4]
        mov [frame_cs], ecx
        mov eax, 0x600d
        retf

unexpected:
        jmp fail

        align 4
resume:        dd 0
frame_ip:      dd 0
frame_cs:      dd 0
frame_flags:   dd 0
frame_error:   dd 0
handler_flags: dd 0

        GDT_START
        TSS_DESC tss, 0x67
        GATE_JUNK SEL_CODE0, call16_target, ACC_CALLGATE16
        GATE SEL_CODE0, call32_target, ACC_CALLGATE32, 0
gdt_end:

        align 8
idt:
%assign v 0
%rep 0x32
%if v == 6
        GATE_JUNK SEL_CODE0, ud_handler, ACC_INTGATE16
%elif v == 13
        GATE_JUNK SEL_CODE0, gp_handler, ACC_INTGATE16
%elif v == 0x30
        GATE_JUNK SEL_CODE0, int30_handler, ACC_INTGATE16
%elif v == 0x31
        GATE_JUNK SEL_CODE0, int30_handler, ACC_TRAPGATE16
%else
        GATE SEL_CODE0, unexpected, ACC_INTGATE0, 0
%endif
%assign v v + 1
%endrep
idt_end:

        TABLE_POINTERS

        align 4
tss:    TSS_STACK0 STACK0_TOP, SEL_DATA0
