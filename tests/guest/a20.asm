; The A20 gate through port 92h: with the gate off FFFF:0010 is 0000:0000,
; with it on it is the first byte above 1 MB.
%include "check.inc"
start:
        xor ax, ax
        mov ds, ax
        mov ax, 0xffff
        mov es, ax

        CASE 1                          ; off at start: the write wraps
        in al, 0x92
        and al, 2
        EXPECT al, 0
        mov word [0], 0x1111
        mov word [es:0x10], 0x2222
        mov ax, [0]
        EXPECT ax, 0x2222

        CASE 2                          ; on: the write stays above 1 MB
        mov al, 2
        out 0x92, al
        in al, 0x92
        EXPECT al, 2
        mov word [es:0x10], 0x3333
        mov ax, [0]
        EXPECT ax, 0x2222
        mov ax, [es:0x10]
        EXPECT ax, 0x3333

        CASE 3                          ; off again: the wrap is back
        xor al, al
        out 0x92, al
        mov ax, [es:0x10]
        EXPECT ax, 0x2222
        END_CASES
