; A DOS program that gives the sound devices the values that must not hang
; or crash the machine, each for a few BIOS ticks, and ends with code 0,
; printing "STILL HERE":
; - the Sound Blaster 16's mixer register 81h = 0 (no 8-bit DMA channel),
;   then an 8-bit single-cycle transfer, the E2h identification and a 24h
;   input transfer, which find no channel; 81h back to DMA 1;
; - output rates 0, 1 and 2 (41h) under an 8-bit auto-init transfer on
;   DMA 1, and the time constant 0 (40h);
; - timer counter 2 in mode 2 with the count 0 (65536), gated to the
;   speaker.
; The DSP is reset at the end.
        bits 16
        org 0x100

SB_BASE  equ 0x220

start:  call dsp_reset
        mov dx, SB_BASE + 4             ; mixer: no 8-bit DMA channel
        mov al, 0x81
        out dx, al
        inc dx
        xor al, al
        out dx, al
        mov al, 0xd1
        call dsp_write
        mov al, 0x14                    ; 8-bit single-cycle, 256 bytes
        call dsp_write
        mov al, 0xff
        call dsp_write
        xor al, al
        call dsp_write
        mov cx, 2
        call bios_ticks
        mov al, 0xe2                    ; identification by DMA
        call dsp_write
        mov al, 0x5a
        call dsp_write
        mov al, 0x24                    ; 8-bit input, 256 bytes
        call dsp_write
        mov al, 0xff
        call dsp_write
        xor al, al
        call dsp_write
        mov cx, 2
        call bios_ticks
        call dsp_reset
        mov dx, SB_BASE + 4             ; DMA 1 again
        mov al, 0x81
        out dx, al
        inc dx
        mov al, 0x02
        out dx, al

        ; DMA 1: auto-init over 4 KB at 9000:0000 (what it holds is noise
        ; enough), masked off afterwards.
        mov al, 0x05
        out 0x0a, al
        out 0x0c, al
        mov al, 0x59
        out 0x0b, al
        xor al, al
        out 0x02, al
        out 0x02, al
        mov al, 0x09
        out 0x83, al
        mov ax, 4096 - 1
        out 0x03, al
        mov al, ah
        out 0x03, al
        mov al, 0x01
        out 0x0a, al
        mov al, 0xd1
        call dsp_write
        xor bl, bl                      ; rates 0, 1, 2
.rate:  mov al, 0x41
        call dsp_write
        xor al, al
        call dsp_write
        mov al, bl
        call dsp_write
        mov al, 0xc6                    ; 8-bit auto-init output
        call dsp_write
        xor al, al                      ; mono unsigned
        call dsp_write
        mov al, 0xff
        call dsp_write
        mov al, 0x03
        call dsp_write
        mov cx, 2
        call bios_ticks
        inc bl
        cmp bl, 3
        jb .rate
        mov al, 0x40                    ; time constant 0
        call dsp_write
        xor al, al
        call dsp_write
        mov cx, 2
        call bios_ticks
        mov al, 0xd0                    ; pause
        call dsp_write
        call dsp_reset
        mov al, 0x05
        out 0x0a, al

        ; The speaker: mode 2, count 0.
        mov al, 0xb4
        out 0x43, al
        xor al, al
        out 0x42, al
        out 0x42, al
        in al, 0x61
        or al, 3
        out 0x61, al
        mov cx, 3
        call bios_ticks
        in al, 0x61
        and al, 0xfc
        out 0x61, al

        mov dx, msg
        mov ah, 9
        int 0x21
        mov ax, 0x4c00
        int 0x21

%include "sound.inc"

msg:    db 'STILL HERE', 13, 10, '$'
