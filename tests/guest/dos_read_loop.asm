; Benchmark loop: opens C:\BIG.DAT and reads it to its end with INT 21h
; AH=3Fh in pieces of 32 KB into segment 2000h, then stops (callback 2
; when the open fails). Runs at 1000h:0000h on the DOS machine.
%include "realmode.inc"
        bits 16
        org 0
start:  mov dx, name
        mov ax, 0x3d00
        int 0x21
        jc .failed
        mov bx, ax
        mov ax, 0x2000
        mov ds, ax
        xor dx, dx
.read:  mov cx, 0x8000
        mov ah, 0x3f
        int 0x21
        jc .failed
        test ax, ax
        jnz .read
        mov ah, 0x3e
        int 0x21
        STOP 1
.failed: STOP 2
name:   db 'C:\BIG.DAT', 0
