; Sound Blaster DMA playback: a 1 kHz sine of 40 unsigned 8-bit samples at
; 40000 Hz (time constant 231), auto-init over a 2000-byte buffer at
; 2000:0000 on DMA channel 1, in blocks of 1000 bytes with IRQ 7 after each.
; After 80 blocks (2 s) it exits auto-init, waits for the last block and
; stops with callback 1; callback 2 when the DSP does not reset.
; Loaded at 1000h:0000h with DS = CS; the word at offset 2 counts the
; interrupts.
%include "realmode.inc"
        bits 16
        org 0
        jmp short start
irqs:   dw 0

SB_BASE equ 0x220
BLOCKS  equ 80

sine:   db 128, 144, 159, 173, 187, 199, 209, 217, 223, 227, 228, 227, 223, 217, 209, 199, 187, 173, 159, 144
        db 128, 112, 97, 83, 69, 57, 47, 39, 33, 29, 28, 29, 33, 39, 47, 57, 69, 83, 97, 112

start:  xor ax, ax
        mov es, ax
        cli
        SET_VECTOR 0x0f, irq7
        ; 50 periods into the DMA buffer
        mov ax, 0x2000
        mov es, ax
        xor di, di
        mov cx, 50
.fill:  push cx
        mov si, sine
        mov cx, 40
        rep movsb
        pop cx
        loop .fill

        ; DSP reset: 1, then 0, then wait for AAh
        mov dx, SB_BASE + 6
        mov al, 1
        out dx, al
        xor al, al
        out dx, al
        mov cx, 0
.ready: mov dx, SB_BASE + 0x0e
        in al, dx
        test al, 0x80
        jnz .got
        loop .ready
        STOP 2
.got:   mov dx, SB_BASE + 0x0a
        in al, dx
        cmp al, 0xaa
        je .reset
        STOP 2

.reset: ; DMA channel 1: auto-init, memory to device, 2000 bytes at 20000h
        mov al, 0x05
        out 0x0a, al                    ; mask
        out 0x0c, al                    ; flip-flop
        mov al, 0x59
        out 0x0b, al
        xor al, al
        out 0x02, al
        out 0x02, al
        mov al, 0x02
        out 0x83, al
        mov ax, 2000 - 1
        out 0x03, al
        mov al, ah
        out 0x03, al
        mov al, 0x01
        out 0x0a, al                    ; unmask

        in al, 0x21
        and al, ~0x80                   ; IRQ 7
        out 0x21, al
        sti

        mov al, 0xd1                    ; speaker on
        call dsp_write
        mov al, 0x40                    ; 40000 Hz
        call dsp_write
        mov al, 231
        call dsp_write
        mov al, 0x48                    ; blocks of 1000 bytes
        call dsp_write
        mov al, (1000 - 1) & 0xff
        call dsp_write
        mov al, (1000 - 1) >> 8
        call dsp_write
        mov al, 0x1c                    ; auto-init 8-bit output
        call dsp_write

.play:  hlt
        cmp word [irqs], BLOCKS
        jb .play
        mov al, 0xda                    ; the running block is the last
        call dsp_write
.last:  hlt
        cmp word [irqs], BLOCKS + 1
        jb .last
        mov al, 0xd3
        call dsp_write
        cli
        STOP 1

dsp_write:
        push ax
        mov dx, SB_BASE + 0x0c
.busy:  in al, dx
        test al, 0x80
        jnz .busy
        pop ax
        out dx, al
        ret

irq7:   push ax
        push dx
        mov dx, SB_BASE + 0x0e
        in al, dx                       ; acknowledge the DSP
        inc word [cs:irqs]
        mov al, 0x20
        out 0x20, al
        pop dx
        pop ax
        iret
