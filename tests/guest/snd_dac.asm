; A DOS program that plays through the Sound Blaster's direct DAC (command
; 10h): timer counter 0 runs at 1193182 / 149 = 8008 Hz, and its interrupt
; writes the next sample of an 8-sample sine (1001 Hz, amplitude 100) for
; 8008 interrupts (1 s). Then the timer goes back to 18.2 Hz, the BIOS
; vector comes back, and it prints "DAC OK" and ends with code 0.
        bits 16
        org 0x100

SB_BASE  equ 0x220
COUNT    equ 149
SAMPLES  equ 8008

start:  call dsp_reset
        mov al, 0xd1                    ; speaker on
        call dsp_write

        mov ax, 0x3508
        int 0x21
        mov [old_irq], bx
        mov [old_irq + 2], es
        cli
        mov ax, 0x2508
        mov dx, irq0
        int 0x21
        mov al, 0x34                    ; counter 0, mode 2
        out 0x43, al
        mov al, COUNT
        out 0x40, al
        xor al, al
        out 0x40, al
        sti
.play:  hlt
        cmp word [played], SAMPLES
        jb .play

        cli
        mov al, 0x36                    ; counter 0 back to 65536
        out 0x43, al
        xor al, al
        out 0x40, al
        out 0x40, al
        push ds
        lds dx, [old_irq]
        mov ax, 0x2508
        int 0x21
        pop ds
        sti
        mov al, 0xd3
        call dsp_write
        mov dx, msg
        mov ah, 9
        int 0x21
        mov ax, 0x4c00
        int 0x21

irq0:   push ax
        push bx
        push ds
        push cs
        pop ds
        cmp word [played], SAMPLES
        jae .eoi
        mov al, 0x10
        call dsp_write
        mov bx, [played]
        and bx, 7
        mov al, [sine + bx]
        call dsp_write
        inc word [played]
.eoi:   mov al, 0x20
        out 0x20, al
        pop ds
        pop bx
        pop ax
        iret

%include "sound.inc"

played:  dw 0
old_irq: dd 0
sine:    db 128, 199, 228, 199, 128, 57, 28, 57
msg:     db 'DAC OK', 13, 10, '$'
