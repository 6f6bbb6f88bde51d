; A DOS program that plays a 1 kHz sine at 40000 Hz through the Sound
; Blaster at 220h (IRQ 7, DMA 1, high DMA 5) in blocks of 25 ms, one
; interrupt per block. The command line picks the way and the length:
;   SNDSB S n   8-bit mono, single-cycle blocks (14h) re-armed by the
;               interrupt handler, over an auto-init DMA buffer of 2 blocks
;   SNDSB A n   8-bit mono, auto-init (1Ch), ended by DAh
;   SNDSB P n   8-bit stereo at 20000 Hz a side through the mixer chip's
;               stereo switch (Sound Blaster Pro), auto-init: the sine on
;               the left, silence on the right
;   SNDSB D n   4-bit ADPCM at 20000 Hz, auto-init (7Dh, reference byte
;               first) in blocks of 250 bytes over one single-mode DMA
;               transfer, ended by DAh (n at most 1)
;   SNDSB W n   16-bit stereo, auto-init (B6h) on DMA 5, ended by D9h:
;               1 kHz on the left, 2 kHz at half the level on the right
; n is the number of seconds (40 blocks each); 0 plays until the machine
; stops. It prints "DSP x.yy IRQS n" and ends with code 0, or prints what
; failed and ends with code 1.
        bits 16
        org 0x100

SB_BASE  equ 0x220
BLOCK    equ 1000                       ; frames per block (25 ms)
ADPCM_PERIODS equ 1030                  ; 41 blocks of 25 ms and a little more

start:  cld
        mov si, 0x81                    ; the command tail: mode, seconds
        call skip_blanks
        lodsb
        and al, 0xdf
        mov [mode], al
        call skip_blanks
        call read_decimal
        mov bx, 40
        mul bx
        mov [target], ax

        ; The DMA buffer: a 64 KB-aligned segment above this program's
        ; 64 KB, so that no transfer crosses a DMA page.
        mov ax, cs
        add ax, 0x1fff
        and ax, 0xf000
        mov [buf_seg], ax
        mov es, ax
        xor di, di
        cmp byte [mode], 'W'
        je .fill16
        cmp byte [mode], 'D'
        je .fill_adpcm
        mov cx, 2 * BLOCK / 40          ; whole periods of 40 samples
.fill8: push cx
        mov si, sine8
        cmp byte [mode], 'P'
        jne .mono
        mov si, sine8p
.mono:
        mov cx, 40
        rep movsb
        pop cx
        loop .fill8
        jmp .reset
.fill_adpcm:
        mov al, 128                     ; the reference byte
        stosb
        mov si, adpcm_start
        mov cx, 10
        rep movsb
        mov cx, ADPCM_PERIODS
.fa:    push cx
        mov si, adpcm_period
        mov cx, 10
        rep movsb
        pop cx
        loop .fa
        mov byte [dma_mode], 0x49       ; single mode, one transfer
        mov word [dma_count], 1 + 10 + 10 * ADPCM_PERIODS - 1
        jmp .reset
.fill16:
        mov cx, 2 * BLOCK / 40
.f16:   push cx
        mov si, sine16
        mov cx, 80
        rep movsw
        pop cx
        loop .f16

.reset: call dsp_reset
        cmp al, 0xaa
        jne no_dsp
        mov al, 0xe1                    ; version
        call dsp_write
        call dsp_read
        mov [version], al
        call dsp_read
        mov [version + 1], al

        ; IRQ 7 to our handler
        mov ax, 0x350f
        int 0x21
        mov [old_irq], bx
        mov [old_irq + 2], es
        mov ax, 0x250f
        mov dx, irq7
        int 0x21
        in al, 0x21
        mov [old_mask], al
        and al, ~0x80
        out 0x21, al

        cmp byte [mode], 'W'
        je .dma16
        ; DMA channel 1: auto-init, memory to device, both blocks
        mov al, 0x05
        out 0x0a, al                    ; mask
        out 0x0c, al                    ; flip-flop
        mov al, [dma_mode]
        out 0x0b, al
        xor al, al
        out 0x02, al
        out 0x02, al
        mov ax, [buf_seg]
        shr ax, 12
        out 0x83, al
        mov ax, [dma_count]
        out 0x03, al
        mov al, ah
        out 0x03, al
        mov al, 0x01
        out 0x0a, al                    ; unmask
        jmp .program
.dma16: ; DMA channel 5: the same in words
        mov al, 0x05
        out 0xd4, al
        out 0xd8, al
        mov al, 0x59
        out 0xd6, al
        mov ax, [buf_seg]
        shl ax, 3                       ; word address of the segment
        out 0xc4, al
        mov al, ah
        out 0xc4, al
        mov ax, [buf_seg]
        shr ax, 12
        out 0x8b, al
        mov ax, 2 * BLOCK * 2 - 1       ; stereo words
        out 0xc6, al
        mov al, ah
        out 0xc6, al
        mov al, 0x01
        out 0xd4, al

.program:
        cmp byte [mode], 'P'
        jne .no_stereo
        mov al, 2                       ; mixer register 0Eh: stereo on
        call stereo_switch
.no_stereo:
        sti
        mov al, 0xd1                    ; speaker on
        call dsp_write
        cmp byte [mode], 'W'
        je .start16
        cmp byte [mode], 'D'
        je .start_adpcm
        mov al, 0x40                    ; 40000 Hz
        call dsp_write
        mov al, 231
        call dsp_write
        cmp byte [mode], 'S'
        jne .auto8
        call single_block
        jmp .play
.auto8: mov al, 0x48                    ; blocks of 1000 bytes
        call dsp_write
        mov al, (BLOCK - 1) & 0xff
        call dsp_write
        mov al, (BLOCK - 1) >> 8
        call dsp_write
        mov al, 0x1c                    ; auto-init 8-bit output
        call dsp_write
        jmp .play
.start_adpcm:
        mov al, 0x40                    ; 20000 Hz
        call dsp_write
        mov al, 206
        call dsp_write
        mov al, 0x48                    ; blocks of 250 bytes (500 samples)
        call dsp_write
        mov al, (BLOCK / 4 - 1) & 0xff
        call dsp_write
        mov al, (BLOCK / 4 - 1) >> 8
        call dsp_write
        mov al, 0x7d                    ; auto-init 4-bit ADPCM, reference first
        call dsp_write
        jmp .play
.start16:
        mov al, 0x41                    ; output rate 40000 Hz
        call dsp_write
        mov al, 40000 >> 8
        call dsp_write
        mov al, 40000 & 0xff
        call dsp_write
        mov al, 0xb6                    ; 16-bit, auto-init, FIFO
        call dsp_write
        mov al, 0x30                    ; signed stereo
        call dsp_write
        mov al, (2 * BLOCK - 1) & 0xff
        call dsp_write
        mov al, (2 * BLOCK - 1) >> 8
        call dsp_write

.play:  hlt
        cmp word [target], 0
        je .play                        ; forever
        mov ax, [irqs]
        cmp ax, [target]
        jb .play
        cmp byte [mode], 'S'
        je .stop                        ; the handler stopped re-arming
        mov al, 0xda                    ; the running block is the last
        cmp byte [mode], 'W'
        jne .exit_auto
        mov al, 0xd9
.exit_auto:
        call dsp_write
        mov bx, [target]
        inc bx
.last:  hlt
        cmp [irqs], bx
        jb .last

.stop:  mov al, 0xd3                    ; speaker off
        call dsp_write
        cmp byte [mode], 'P'
        jne .restore
        xor al, al
        call stereo_switch
.restore:
        cli
        mov al, [old_mask]
        out 0x21, al
        push ds
        lds dx, [old_irq]
        mov ax, 0x250f
        int 0x21
        pop ds
        sti

        mov dx, msg_dsp
        mov ah, 9
        int 0x21
        mov al, [version]
        xor ah, ah
        call print_decimal
        mov dl, '.'
        mov ah, 2
        int 0x21
        mov al, [version + 1]
        xor ah, ah
        cmp al, 10
        jae .two
        push ax
        mov dl, '0'
        mov ah, 2
        int 0x21
        pop ax
.two:   call print_decimal
        mov dx, msg_irqs
        mov ah, 9
        int 0x21
        mov ax, [irqs]
        call print_decimal
        mov dx, crlf
        mov ah, 9
        int 0x21
        mov ax, 0x4c00
        int 0x21

no_dsp: mov dx, msg_nodsp
        mov ah, 9
        int 0x21
        mov ax, 0x4c01
        int 0x21

; Sets the stereo bit of mixer register 0Eh to AL's bit 1.
stereo_switch:
        push bx
        mov bl, al
        mov dx, SB_BASE + 4
        mov al, 0x0e
        out dx, al
        inc dx
        in al, dx
        and al, ~2
        or al, bl
        out dx, al
        pop bx
        ret

; One single-cycle block of 1000 bytes (14h).
single_block:
        mov al, 0x14
        call dsp_write
        mov al, (BLOCK - 1) & 0xff
        call dsp_write
        mov al, (BLOCK - 1) >> 8
        jmp dsp_write

; The block-end interrupt: acknowledge the DSP (22Eh for 8-bit, 22Fh for
; 16-bit), count, and in single-cycle mode start the next block until the
; target is reached.
irq7:   push ax
        push dx
        push ds
        push cs
        pop ds
        mov dx, SB_BASE + 0x0e
        cmp byte [mode], 'W'
        jne .ack
        inc dx
.ack:   in al, dx
        inc word [irqs]
        cmp byte [mode], 'S'
        jne .eoi
        mov ax, [irqs]
        cmp word [target], 0
        je .again
        cmp ax, [target]
        jae .eoi
.again: call single_block
.eoi:   mov al, 0x20
        out 0x20, al
        pop ds
        pop dx
        pop ax
        iret

skip_blanks:
        cmp byte [si], ' '
        jne .done
        inc si
        jmp skip_blanks
.done:  ret

; The decimal number at SI into AX.
read_decimal:
        xor ax, ax
.digit: mov bl, [si]
        sub bl, '0'
        cmp bl, 9
        ja .done
        inc si
        mov cx, 10
        mul cx
        xor bh, bh
        add ax, bx
        jmp .digit
.done:  ret

%include "sound.inc"
%include "print.inc"

mode:    db 0
dma_mode:  db 0x59                      ; auto-init, memory to device, channel 1
dma_count: dw 2 * BLOCK - 1
target:  dw 0
irqs:    dw 0
buf_seg: dw 0
version: db 0, 0
old_irq: dd 0
old_mask: db 0
msg_dsp:  db 'DSP $'
msg_irqs: db ' IRQS $'
msg_nodsp: db 'NO DSP', 13, 10, '$'
crlf:    db 13, 10, '$'

; 1 kHz at 40000 Hz: unsigned 8-bit, amplitude 100
sine8:  db 128, 144, 159, 173, 187, 199, 209, 217, 223, 227, 228, 227, 223, 217, 209, 199, 187, 173, 159, 144
        db 128, 112, 97, 83, 69, 57, 47, 39, 33, 29, 28, 29, 33, 39, 47, 57, 69, 83, 97, 112
; 1 kHz at 20000 Hz on the left, 128 on the right: unsigned 8-bit stereo
sine8p: db 128, 128, 159, 128, 187, 128, 209, 128, 223, 128, 228, 128, 223, 128, 209, 128, 187, 128, 159, 128
        db 128, 128, 97, 128, 69, 128, 47, 128, 33, 128, 28, 128, 33, 128, 47, 128, 69, 128, 97, 128
; 1 kHz at 20000 Hz in 4-bit ADPCM, amplitude 80, from the reference 128:
; the first period, then the period the decoder repeats from then on
adpcm_start:  db 7, 119, 48, 155, 205, 171, 170, 152, 6, 69
adpcm_period: db 50, 49, 16, 142, 205, 171, 170, 152, 6, 69
; signed 16-bit stereo frames: 1 kHz of 20000 left, 2 kHz of 10000 right
sine16: dw 0, 0, 3129, 3090, 6180, 5878, 9080, 8090, 11756, 9511
        dw 14142, 10000, 16180, 9511, 17820, 8090, 19021, 5878, 19754, 3090
        dw 20000, 0, 19754, -3090, 19021, -5878, 17820, -8090, 16180, -9511
        dw 14142, -10000, 11756, -9511, 9080, -8090, 6180, -5878, 3129, -3090
        dw 0, 0, -3129, 3090, -6180, 5878, -9080, 8090, -11756, 9511
        dw -14142, 10000, -16180, 9511, -17820, 8090, -19021, 5878, -19754, 3090
        dw -20000, 0, -19754, -3090, -19021, -5878, -17820, -8090, -16180, -9511
        dw -14142, -10000, -11756, -9511, -9080, -8090, -6180, -5878, -3129, -3090
