; Benchmark loop: INT 21h AH=30h (get version) CX times, then stop. Runs
; at 1000h:0000h on the DOS machine; the test sets CX.
%include "realmode.inc"
        bits 16
        org 0
start:  mov si, cx
.again: mov ah, 0x30
        int 0x21
        dec si
        jnz .again
        STOP 1
