; PC speaker: timer counter 2 in mode 3 with the count 1193 (1000.15 Hz)
; through port 61h for two seconds, timed by counter 0 at 1 kHz on IRQ 0;
; then the speaker goes off and the program stops with callback 1.
; Loaded at 1000h:0000h with DS = CS; the word at offset 2 counts the ticks.
%include "realmode.inc"
        bits 16
        org 0
        jmp short start
ticks:  dw 0

COUNT   equ 1193

start:  xor ax, ax
        mov es, ax
        cli
        SET_VECTOR 0x08, irq0
        mov al, 0x34                    ; counter 0, mode 2
        out 0x43, al
        mov al, COUNT & 0xff
        out 0x40, al
        mov al, COUNT >> 8
        out 0x40, al
        mov al, 0xb6                    ; counter 2, mode 3
        out 0x43, al
        mov al, COUNT & 0xff
        out 0x42, al
        mov al, COUNT >> 8
        out 0x42, al
        in al, 0x21
        and al, ~0x01
        out 0x21, al
        in al, 0x61
        or al, 3                        ; gate and speaker data
        out 0x61, al
        sti
.wait:  hlt
        cmp word [ticks], 2000
        jb .wait
        in al, 0x61
        and al, 0xfc
        out 0x61, al
        cli
        STOP 1

irq0:   push ax
        inc word [cs:ticks]
        mov al, 0x20
        out 0x20, al
        pop ax
        iret
