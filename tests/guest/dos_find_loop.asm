; Benchmark loop: walks D:\*.* with INT 21h AH=4Eh/4Fh (every attribute
; but the label) into a DTA at 2000h:0000h and stops with the number of
; entries found in DI. Runs at 1000h:0000h on the DOS machine.
%include "realmode.inc"
        bits 16
        org 0
start:  push ds
        mov ax, 0x2000
        mov ds, ax
        xor dx, dx
        mov ah, 0x1a
        int 0x21
        pop ds
        xor di, di
        mov dx, pattern
        mov cx, 0x37
        mov ah, 0x4e
        int 0x21
.next:  jc .done
        inc di
        mov ah, 0x4f
        int 0x21
        jmp .next
.done:  STOP 1
pattern: db 'D:\*.*', 0
