; Hardware task switches: INT n through a task gate and IRET back, a far
; CALL and a far JMP to a TSS, and an exception with an error code
; delivered to its own task, which repairs the faulting task's EIP before
; returning. Checks NT, the back link, the busy bits and the task register.
%include "check.inc"
%include "pmode.inc"

SEL_TSS_A   equ 0x18                    ; the first task
SEL_TSS_B   equ 0x20
SEL_TSS_C   equ 0x28                    ; takes #NP
SEL_ABSENT  equ 0x30
STACK_A     equ 0xf000
STACK_B     equ 0xe000
STACK_C     equ 0xd000

%macro TSS32 2                          ; entry, stack
        dd 0                            ; back link
        times 6 dd 0                    ; inner stacks
        dd 0                            ; CR3
        dd %1                           ; EIP
        dd 2                            ; EFLAGS
        times 4 dd 0                    ; EAX ECX EDX EBX
        dd %2                           ; ESP
        times 3 dd 0                    ; EBP ESI EDI
        dd SEL_DATA0, SEL_CODE0, SEL_DATA0, SEL_DATA0, 0, 0
        dd 0                            ; LDT
        dd 0
%endmacro

; BUSY_IS selector, 0 or 1: the TSS descriptor's busy bit, through LAR.
%macro BUSY_IS 2
        mov cx, %1
        lar eax, cx
        shr eax, 9
        and eax, 1
        EXPECT eax, %2
%endmacro

start:  ENTER_PM SEL_CODE0, SEL_DATA0, SEL_TSS_A, STACK_A
        xor ax, ax                      ; FS and GS still hold real-mode values,
        mov fs, ax                      ; which a switch back to this task
        mov gs, ax                      ; would refuse with #TS

        CASE 1                          ; INT n through a task gate
        mov ebx, 0x12345678
        mov dword [b_mode], 0
        int 0x40
        EXPECT ebx, 0x12345678          ; the caller's registers came back
        mov eax, [b_runs]
        EXPECT eax, 1
        mov ax, [b_str]
        EXPECT ax, SEL_TSS_B
        mov eax, [b_flags]
        and eax, 0x4000                 ; NT in the called task
        EXPECT eax, 0x4000
        mov ax, [tss_b]
        EXPECT ax, SEL_TSS_A            ; back link
        pushfd
        pop eax
        and eax, 0x4000
        EXPECT eax, 0
        str ax
        EXPECT ax, SEL_TSS_A
        BUSY_IS SEL_TSS_A, 1
        BUSY_IS SEL_TSS_B, 0
        EXPECT esp, STACK_A

        CASE 2                          ; far CALL to the TSS
        call SEL_TSS_B:0
        mov eax, [b_runs]
        EXPECT eax, 2
        EXPECT ebx, 0x12345678
        BUSY_IS SEL_TSS_B, 0

        CASE 3                          ; far JMP there and back
        mov dword [b_mode], 1
        jmp SEL_TSS_B:0
        mov eax, [b_runs]
        EXPECT eax, 3
        mov eax, [b_flags]
        and eax, 0x4000                 ; no NT after a jump
        EXPECT eax, 0
        str ax
        EXPECT ax, SEL_TSS_A
        BUSY_IS SEL_TSS_A, 1
        BUSY_IS SEL_TSS_B, 0

        CASE 4                          ; #NP with its error code to a task
        mov bx, SEL_ABSENT
        mov ds, bx                      ; task C sends us on to case4_resumed
        jmp fail
case4_resumed:
        mov eax, [c_error]
        EXPECT eax, SEL_ABSENT
        mov ax, ds
        EXPECT ax, SEL_DATA0
        str ax
        EXPECT ax, SEL_TSS_A
        BUSY_IS SEL_TSS_C, 0
        EXPECT esp, STACK_A

        END_CASES

; Task B: reports what it sees, then returns by IRET or jumps back.
task_b:
        inc dword [b_runs]
        pushfd
        pop eax
        mov [b_flags], eax
        str ax
        mov [b_str], ax
        cmp dword [b_mode], 0
        jne .jump_back
        iretd
        jmp task_b
.jump_back:
        jmp SEL_TSS_A:0
        jmp task_b

; Task C: takes the #NP, whose error code is on its stack.
task_c:
        pop eax
        mov [c_error], eax
        mov dword [tss_a + 0x20], case4_resumed
        iretd
        jmp task_c

        align 4
b_mode:  dd 0
b_runs:  dd 0
b_flags: dd 0
b_str:   dd 0
c_error: dd 0

        GDT_START
        TSS_DESC tss_a, 0x67
        TSS_DESC tss_b, 0x67
        TSS_DESC tss_c, 0x67
        SEG_AT_BASE 0x12                ; read/write data, not present
gdt_end:

        align 8
idt:    times 11 dq 0
        TASKGATE SEL_TSS_C
        times 0x40 - 12 dq 0
        TASKGATE SEL_TSS_B
idt_end:

        TABLE_POINTERS

        align 4
tss_a:  TSS32 0, STACK_A
tss_b:  TSS32 task_b, STACK_B
tss_c:  TSS32 task_c, STACK_C
