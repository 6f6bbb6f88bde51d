; A DOS program for the Gravis UltraSound, as games find and drive it:
; - reads base port, DMA channel (0-3) and IRQ (2-7) from the ULTRASND
;   line of its environment;
; - probes 210h-260h by resetting the card and poking and peeking two
;   bytes of its memory, and the memory size by aliasing at 256 KB steps;
; - uploads 256 bytes (four periods of a 64-sample sine, unsigned 8-bit)
;   to card address 0 by DMA with the sign inverted, and waits for the
;   terminal-count interrupt;
; - plays voice 0 looped over one period at 14 voices (44100 Hz) with
;   frequency 743/512 (999.95 Hz), pan 3, volume level 4000 for 9 BIOS
;   ticks, then ramps its volume from level 1024 up to 3840 at 1/8 level
;   a frame and holds it for the rest of 15 ticks;
; - counts the interrupts of timer 1 (count 131: 10 ms) over those 24
;   ticks.
; It prints "GUS AT bbb..." (every base the probe finds), "1024K DMA OK
; TIMER n" and ends with code 0, or prints what failed and ends with
; code 1.
        bits 16
        org 0x100

SB_BASE  equ 0x220                      ; for sound.inc; its DSP routines go unused

start:  cld
        call read_ultrasnd
        jc no_env

        ; The probe at every base from 210h to 260h.
        mov dx, msg_at
        mov ah, 9
        int 0x21
        mov bx, 0x210
.probe: push bx
        call probe_base
        pop bx
        jc .next
        push bx
        mov dl, ' '
        mov ah, 2
        int 0x21
        pop bx
        push bx
        mov ax, bx
        mov cx, 3
        call print_hex
        pop bx
.next:  add bx, 0x10
        cmp bx, 0x260
        jbe .probe

        mov bx, [base]
        call probe_base
        jc no_card
        call memory_size
        push ax
        mov dl, ' '
        mov ah, 2
        int 0x21
        pop ax
        call print_decimal
        mov dx, msg_k
        mov ah, 9
        int 0x21

        ; Running with the DAC and interrupts on; 14 active voices.
        mov ax, 0x4c01
        call greg
        call delay
        mov ax, 0x4c07
        call greg
        mov ax, 0x0ecd
        call greg
        call stop_voices

        ; The card's IRQ to our handler.
        mov al, [irq]
        add al, 8
        mov [vector], al
        mov ah, 0x35
        int 0x21
        mov [old_irq], bx
        mov [old_irq + 2], es
        mov ah, 0x25
        mov al, [vector]
        mov dx, gus_irq
        int 0x21
        in al, 0x21
        mov [old_mask], al
        mov cl, [irq]
        mov ah, 1
        shl ah, cl
        not ah
        and al, ah
        out 0x21, al
        sti

        call upload
        call check_upload
        jc bad_dma
        mov dx, msg_dma
        mov ah, 9
        int 0x21

        ; Voice 0: 8-bit, looped over 0-64, pan 3, level 4000.
        mov dx, [base]
        add dx, 0x102
        xor al, al
        out dx, al
        mov ax, 0x0003                  ; wave control: stopped
        call greg
        xor ax, ax
        mov [value], ax
        mov al, 0x02                    ; start 0
        call gregv
        mov al, 0x03
        call gregv
        mov al, 0x0a                    ; address 0
        call gregv
        mov al, 0x0b
        call gregv
        mov al, 0x04                    ; end 64 << 9
        call gregv
        mov word [value], 0x8000
        mov al, 0x05
        call gregv
        mov word [value], 743 << 1      ; frequency
        mov al, 0x01
        call gregv
        mov word [value], 4000 << 4     ; level 4000
        mov al, 0x09
        call gregv
        mov ax, 0x0c03                  ; pan 3
        call greg
        mov ax, 0x0d03                  ; ramp stopped
        call greg

        ; Timer 1 at 10 ms, started on a tick.
        mov ax, 0x4683
        call greg
        mov ax, 0x4504
        call greg
        mov cx, 1
        call bios_ticks
        mov dx, [base]
        add dx, 8
        mov al, 4
        out dx, al
        inc dx
        mov al, 0x01
        out dx, al
        mov word [timer_irqs], 0
        mov ax, 0x0008                  ; the voice runs, looped
        call greg

        mov cx, 9
        call bios_ticks
        ; The ramp: from level 1024 up to 3840, 1/8 level a frame.
        mov word [value], 1024 << 4
        mov al, 0x09
        call gregv
        mov ax, 0x0740
        call greg
        mov ax, 0x08f0
        call greg
        mov ax, 0x0641
        call greg
        mov ax, 0x0d00
        call greg
        mov cx, 15
        call bios_ticks

        ; Timer and voice off.
        mov dx, [base]
        add dx, 9
        xor al, al
        out dx, al
        mov ax, 0x4500
        call greg
        mov bx, [timer_irqs]
        mov [timer_count], bx
        call stop_voices

        call restore_irq
        mov dx, msg_timer
        mov ah, 9
        int 0x21
        mov ax, [timer_count]
        call print_decimal
        mov dx, crlf
        mov ah, 9
        int 0x21
        mov ax, 0x4c00
        int 0x21

no_env: mov dx, msg_noenv
        jmp fail
no_card:
        mov dx, msg_nocard
        jmp fail
bad_dma:
        call restore_irq
        mov dx, msg_baddma
fail:   mov ah, 9
        int 0x21
        mov ax, 0x4c01
        int 0x21

restore_irq:
        cli
        mov al, [old_mask]
        out 0x21, al
        push ds
        lds dx, [old_irq]
        mov ah, 0x25
        mov al, [vector]
        int 0x21
        pop ds
        sti
        ret

; Finds "ULTRASND=" in the environment and reads base, DMA and IRQ from
; it; CF set when there is none.
read_ultrasnd:
        push es
        mov es, [0x2c]
        xor di, di
.entry: cmp byte [es:di], 0
        je .none
        mov si, name_ultrasnd
        mov cx, 9
        push di
        repe cmpsb
        jne .skip
        pop ax
        ; ES:DI is past the '='.
        xor bx, bx
.hex:   mov al, [es:di]
        call hex_digit
        jc .based
        shl bx, 4
        or bl, al
        inc di
        jmp .hex
.based: mov [base], bx
        inc di
        call env_decimal
        mov [dma], al
        inc di
        call env_decimal                ; the second DMA channel
        inc di
        call env_decimal
        mov [irq], al
        pop es
        clc
        ret
.skip:  pop di
.end:   cmp byte [es:di], 0
        je .next
        inc di
        jmp .end
.next:  inc di
        jmp .entry
.none:  pop es
        stc
        ret

; AL an ASCII hex digit -> its value, CF set when it is none.
hex_digit:
        cmp al, '0'
        jb .no
        cmp al, '9'
        jbe .dec
        and al, 0xdf
        cmp al, 'A'
        jb .no
        cmp al, 'F'
        ja .no
        sub al, 'A' - 10
        clc
        ret
.dec:   sub al, '0'
        clc
        ret
.no:    stc
        ret

; The decimal number at ES:DI into AL, DI past it.
env_decimal:
        xor ax, ax
.d:     mov bl, [es:di]
        sub bl, '0'
        cmp bl, 9
        ja .done
        mov ah, 10
        mul ah
        add al, bl
        inc di
        jmp .d
.done:  ret

; Resets the card at base BX and pokes 55h and AAh at memory 0 and 1;
; CF clear when they read back.
probe_base:
        push word [base]
        mov [base], bx
        mov ax, 0x4c00
        call greg
        call delay
        call delay
        mov ax, 0x4c01
        call greg
        xor ax, ax                      ; address 0
        call poke_at
        mov al, 0x55
        out dx, al
        mov ax, 1
        call poke_at
        mov al, 0xaa
        out dx, al
        xor ax, ax
        call poke_at
        in al, dx
        mov ah, al
        push ax
        mov ax, 1
        call poke_at
        pop ax
        in al, dx
        cmp ax, 0x55aa
        pop word [base]
        je .ok
        stc
        ret
.ok:    clc
        ret

; Sets the memory address to AX (poke_bank: bits 16-19 from BL) and
; returns DX = the data port.
poke_at:
        xor bl, bl
poke_bank:
        mov [value], ax
        mov al, 0x43
        call gregv
        mov ah, bl
        mov al, 0x44
        call greg_swapped
        mov dx, [base]
        add dx, 0x107
        ret

; AX = the memory in KB: banks of 256 KB that hold their own byte.
memory_size:
        xor ax, ax
        call poke_at
        xor al, al
        out dx, al
        mov cx, 1
.bank:  xor ax, ax
        mov bl, cl
        shl bl, 2                       ; 256 KB = 4 x 64 KB
        call poke_bank
        mov al, cl
        out dx, al
        xor ax, ax
        call poke_at
        in al, dx
        test al, al
        jnz .alias
        xor ax, ax
        mov bl, cl
        shl bl, 2
        call poke_bank
        in al, dx
        cmp al, cl
        jne .alias
        inc cx
        cmp cx, 4
        jb .bank
.alias: mov ax, cx
        mov cl, 8
        shl ax, cl                      ; banks x 256
        ret

; Uploads the sine to card address 0 by DMA and waits for the interrupt.
upload:
        ; The buffer: a 64 KB-aligned segment above this program.
        mov ax, cs
        add ax, 0x1fff
        and ax, 0xf000
        mov [buf_seg], ax
        push es
        mov es, ax
        xor di, di
        mov cx, 4
.fill:  push cx
        mov si, sine
        mov cx, 64
        rep movsb
        pop cx
        loop .fill
        pop es

        mov bl, [dma]
        xor bh, bh
        mov al, bl
        or al, 4
        out 0x0a, al                    ; mask
        out 0x0c, al                    ; flip-flop
        mov al, bl
        or al, 0x48                     ; single, memory to device
        out 0x0b, al
        mov dx, bx
        shl dx, 1                       ; address port
        xor al, al
        out dx, al
        out dx, al
        inc dx                          ; count port
        mov al, 255
        out dx, al
        xor al, al
        out dx, al
        mov dl, [page_ports + bx]
        xor dh, dh
        mov ax, [buf_seg]
        shr ax, 12
        out dx, al
        mov al, bl
        out 0x0a, al                    ; unmask

        mov byte [dma_done], 0
        xor ax, ax
        mov [value], ax
        mov al, 0x42                    ; card address 0
        call gregv
        mov ax, 0x41a1                  ; start: 8-bit, sign inverted, IRQ at the end
        call greg
        mov cx, 20
.wait:  cmp byte [dma_done], 0
        jne .done
        push cx
        mov cx, 1
        call bios_ticks
        pop cx
        loop .wait
.done:  ret

; CF clear when card memory 0-255 holds the sine with its sign inverted.
check_upload:
        xor cx, cx
.byte:  mov ax, cx
        call poke_at
        in al, dx
        mov bx, cx
        and bx, 63
        mov ah, [sine + bx]
        xor ah, 0x80
        cmp al, ah
        jne .bad
        inc cx
        cmp cx, 256
        jb .byte
        cmp byte [dma_done], 0
        je .bad
        clc
        ret
.bad:   stc
        ret

; Every voice stopped (wave and ramp), at level 0.
stop_voices:
        xor cx, cx
.v:     mov dx, [base]
        add dx, 0x102
        mov al, cl
        out dx, al
        mov ax, 0x0003
        call greg
        mov ax, 0x0d03
        call greg
        xor ax, ax
        mov [value], ax
        mov al, 0x09
        call gregv
        inc cx
        cmp cx, 32
        jb .v
        ret

; Register AH = AL as its high byte (AX = 4C07h writes 07h to 4Ch);
; greg_swapped takes the register in AL and the byte in AH.
greg:   xchg al, ah
greg_swapped:
        push dx
        mov dx, [base]
        add dx, 0x103
        out dx, al
        add dx, 2
        mov al, ah
        out dx, al
        pop dx
        ret

; Register AL = word [value], written as a word to base+104h.
gregv:  push dx
        mov dx, [base]
        add dx, 0x103
        out dx, al
        inc dx
        mov ax, [value]
        out dx, ax
        pop dx
        ret

; A few microseconds, as drivers wait after a reset.
delay:  push cx
        push dx
        mov dx, [base]
        mov cx, 16
.d:     in al, dx
        loop .d
        pop dx
        pop cx
        ret

; The card's interrupt: the DMA terminal count and timer 1.
gus_irq:
        push ax
        push dx
        push ds
        push cs
        pop ds
        mov dx, [base]
        add dx, 6
        in al, dx
        test al, 0x80
        jz .timer
        push ax
        mov dx, [base]
        add dx, 0x103
        mov al, 0x41
        out dx, al
        add dx, 2
        in al, dx                       ; acknowledges the terminal count
        mov byte [dma_done], 1
        pop ax
.timer: test al, 0x04
        jz .eoi
        inc word [timer_irqs]
        mov dx, [base]
        add dx, 0x103
        mov al, 0x45
        out dx, al
        add dx, 2
        xor al, al                      ; clears the timer's status bit
        out dx, al
        mov al, 0x04
        out dx, al
.eoi:   mov al, 0x20
        out 0x20, al
        pop ds
        pop dx
        pop ax
        iret

%include "sound.inc"
%include "print.inc"

name_ultrasnd: db 'ULTRASND='
base:    dw 0
dma:     db 0
irq:     db 0
vector:  db 0
value:   dw 0
buf_seg: dw 0
dma_done: db 0
timer_irqs: dw 0
timer_count: dw 0
old_irq: dd 0
old_mask: db 0
page_ports: db 0x87, 0x83, 0x81, 0x82
msg_at:  db 'GUS AT$'
msg_k:   db 'K$'
msg_dma: db ' DMA OK$'
msg_timer: db ' TIMER $'
msg_noenv: db 'NO ULTRASND', 13, 10, '$'
msg_nocard: db 'NO CARD', 13, 10, '$'
msg_baddma: db 'DMA FAILED', 13, 10, '$'
crlf:    db 13, 10, '$'

; One period of a sine, unsigned 8-bit, amplitude 100.
sine:   db 128, 138, 148, 157, 166, 175, 184, 191, 199, 205, 211, 216, 220, 224, 226, 228
        db 228, 228, 226, 224, 220, 216, 211, 205, 199, 191, 184, 175, 166, 157, 148, 138
        db 128, 118, 108, 99, 90, 81, 72, 65, 57, 51, 45, 40, 36, 32, 30, 28
        db 28, 28, 30, 32, 36, 40, 45, 51, 57, 65, 72, 81, 90, 99, 108, 118
