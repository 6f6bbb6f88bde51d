; Self-modifying code against the prefetch queue. Each case turns a NOP
; ahead of itself into INC CX and stores CL in results[case - 1]: 1 when
; the new byte ran, 0 when the old byte ran from the queue. Every case
; starts after a short JMP, so the queue is filled afresh from the MOV that
; patches the code.
;   without a queue:  1 1 1 1 1
;   16-byte queue:    0 1 1 1 0
;   32-byte queue:    0 1 0 1 0
%include "check.inc"
results: times 5 db 0xff

; PATCH label: the 6-byte MOV that writes INC CX over the label's byte.
%macro PATCH 1
        mov byte [cs:%1], 0x41
%endmacro
%macro RESULT 1
        mov [cs:results + %1 - 1], cl
%endmacro

start:
        CASE 1                          ; the very next instruction
        xor cx, cx
        jmp short $+2
        PATCH .t1
.t1:    nop
        RESULT 1

        CASE 2                          ; a short JMP in between drops the queue
        xor cx, cx
        jmp short $+2
        PATCH .t2
        jmp short $+2
.t2:    nop
        RESULT 2

        CASE 3                          ; 20 bytes on: past a 16-byte window
        xor cx, cx
        jmp short $+2
        PATCH .t3
        times 14 nop
.t3:    nop
        RESULT 3

        CASE 4                          ; any 0Fh opcode drops the queue
        xor cx, cx
        jmp short $+2
        PATCH .t4
        bt ax, 0
.t4:    nop
        RESULT 4

        CASE 5                          ; an ADD in between does not
        xor cx, cx
        jmp short $+2
        PATCH .t5
        add ax, 0
.t5:    nop
        RESULT 5
        END_CASES
