; Benchmark loop: the timer at about 11.9 kHz (divisor 100), the program
; halts until the BIOS tick count has moved CX ticks, then stops.
%include "realmode.inc"
        bits 16
        org 0
start:  cli
        mov al, 0x34
        out 0x43, al
        mov al, 100
        out 0x40, al
        xor al, al
        out 0x40, al
        in al, 0x21
        and al, ~0x01
        out 0x21, al
        xor ax, ax
        mov es, ax
        mov dx, [es:0x46c]
        add dx, cx
        sti
.wait:  hlt
        cmp [es:0x46c], dx
        jne .wait
        cli
        STOP 1
