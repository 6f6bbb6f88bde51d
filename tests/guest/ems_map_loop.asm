; Benchmark loop: INT 67h AX=4400h (map logical page 0 of handle DX into
; physical page 0) CX times, then stop. The test sets CX and DX.
%include "realmode.inc"
        bits 16
        org 0
start:  mov si, cx
.again: mov ax, 0x4400
        xor bx, bx
        int 0x67
        dec si
        jnz .again
        STOP 1
