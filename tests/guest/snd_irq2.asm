; A DOS program that takes a sound card's interrupts on IRQ 2, as games set
; up for IRQ 2/9 do. The command tail picks the card and the hook:
;   SNDIRQ2 S h   the Sound Blaster at 220h as configured (IRQ 2): three
;                 8-bit single-cycle DMA transfers of 441 bytes at
;                 22050 Hz, one interrupt each
;   SNDIRQ2 M h   the same on an SB16 after its mixer's register 80h was
;                 set to 01h (IRQ 2); prints "MIXER xx", the register read
;                 back
;   SNDIRQ2 G h   the Gravis UltraSound at 240h with its IRQ latch set to
;                 IRQ 2: timer 1 every 10 ms over 18 BIOS ticks
; h is A for a handler on INT 0Ah (IRQ 2; only the master's line 2 is
; unmasked, the program ends the interrupt at the master) or 7 for one on
; INT 71h (IRQ 9: the slave's line 1 and the master's line 2 unmasked,
; both controllers ended). It prints "IRQS n" and ends with code 0 when
; every interrupt came (the GUS timer at least 90 times), else code 1.
        bits 16
        org 0x100

SB_BASE  equ 0x220
GUS_BASE equ 0x240
LENGTH   equ 441

start:  cld
        mov al, [0x82]                  ; the tail: " c h"
        and al, 0xdf
        mov [card], al
        mov al, [0x84]
        mov [hook], al

        ; The handler on INT 0Ah or INT 71h.
        mov al, 0x0a
        cmp byte [hook], '7'
        jne .vector
        mov al, 0x71
.vector:
        mov [vector], al
        mov ah, 0x35
        int 0x21
        mov [old_vector], bx
        mov [old_vector + 2], es
        mov ah, 0x25
        mov al, [vector]
        mov dx, card_irq
        int 0x21
        cli
        in al, 0x21
        mov [old_master], al
        and al, ~0x04
        out 0x21, al
        in al, 0xa1
        mov [old_slave], al
        cmp byte [hook], '7'
        jne .masked
        and al, ~0x02
        out 0xa1, al
.masked:
        sti

        cmp byte [card], 'G'
        je .gus
        call sound_blaster
        jmp .report
.gus:   call gus_timer

.report:
        cli
        mov al, [old_master]
        out 0x21, al
        mov al, [old_slave]
        out 0xa1, al
        push ds
        lds dx, [old_vector]
        mov ah, 0x25
        mov al, [cs:vector]
        int 0x21
        pop ds
        sti
        mov dx, msg_irqs
        mov ah, 9
        int 0x21
        mov ax, [irqs]
        call print_decimal
        mov dx, crlf
        mov ah, 9
        int 0x21
        mov al, [failed]
        mov ah, 0x4c
        int 0x21

; Three transfers, each waited for up to a second.
sound_blaster:
        call dsp_reset
        cmp al, 0xaa
        jne .fail
        cmp byte [card], 'M'
        jne .dma
        mov dx, SB_BASE + 4
        mov al, 0x80
        out dx, al
        inc dx
        mov al, 0x01
        out dx, al
        dec dx
        mov al, 0x80
        out dx, al
        inc dx
        in al, dx
        push ax
        mov dx, msg_mixer
        mov ah, 9
        int 0x21
        pop ax
        xor ah, ah
        mov cx, 2
        call print_hex
        mov dl, ' '
        mov ah, 2
        int 0x21
.dma:   ; The buffer of silence: a 64 KB-aligned segment above the program.
        mov ax, cs
        add ax, 0x1fff
        and ax, 0xf000
        mov [buf_seg], ax
        push es
        mov es, ax
        xor di, di
        mov al, 0x80
        mov cx, LENGTH
        rep stosb
        pop es
        mov al, 0x40                    ; 22050 Hz
        call dsp_write
        mov al, 211
        call dsp_write
        mov cx, 3
.block: push cx
        mov al, 0x05
        out 0x0a, al                    ; DMA 1: single, memory to device
        out 0x0c, al
        mov al, 0x49
        out 0x0b, al
        xor al, al
        out 0x02, al
        out 0x02, al
        mov ax, [buf_seg]
        shr ax, 12
        out 0x83, al
        mov al, (LENGTH - 1) & 0xff
        out 0x03, al
        mov al, (LENGTH - 1) >> 8
        out 0x03, al
        mov al, 0x01
        out 0x0a, al
        mov bx, [irqs]
        mov al, 0x14
        call dsp_write
        mov al, (LENGTH - 1) & 0xff
        call dsp_write
        mov al, (LENGTH - 1) >> 8
        call dsp_write
        mov cx, 18
.wait:  cmp [irqs], bx
        jne .came
        push cx
        mov cx, 1
        call bios_ticks
        pop cx
        loop .wait
        pop cx
        jmp .fail
.came:  pop cx
        loop .block
        ret
.fail:  mov byte [failed], 1
        ret

; Timer 1 at 10 ms over 18 ticks.
gus_timer:
        mov ax, 0x4c00                  ; reset
        call greg
        call delay
        mov ax, 0x4c01
        call greg
        call delay
        mov dx, GUS_BASE
        mov al, 0x48                    ; the IRQ latch next, interrupts on
        out dx, al
        add dx, 0x0b
        mov al, 1                       ; IRQ 2
        out dx, al
        mov dx, GUS_BASE
        mov al, 0x08
        out dx, al
        mov ax, 0x4c07                  ; running, DAC and interrupts on
        call greg
        mov ax, 0x4683                  ; timer 1: 125 x 80 us
        call greg
        mov ax, 0x4504                  ; its interrupt on
        call greg
        mov cx, 1
        call bios_ticks
        mov dx, GUS_BASE + 8
        mov al, 4
        out dx, al
        inc dx
        mov al, 0x01                    ; timer 1 runs
        out dx, al
        mov cx, 18
        call bios_ticks
        mov dx, GUS_BASE + 9
        xor al, al
        out dx, al
        mov ax, 0x4500
        call greg
        cmp word [irqs], 90
        jae .ok
        mov byte [failed], 1
.ok:    ret

; Register AH = AL.
greg:   push dx
        mov dx, GUS_BASE + 0x103
        xchg al, ah
        out dx, al
        add dx, 2
        mov al, ah
        out dx, al
        pop dx
        ret

delay:  push cx
        push dx
        mov dx, GUS_BASE
        mov cx, 16
.d:     in al, dx
        loop .d
        pop dx
        pop cx
        ret

; The card's interrupt: acknowledged at the card, counted, ended at the
; master (and, on INT 71h, at the slave first).
card_irq:
        push ax
        push dx
        push ds
        push cs
        pop ds
        cmp byte [card], 'G'
        je .gus
        mov dx, SB_BASE + 0x0e
        in al, dx
        inc word [irqs]
        jmp .eoi
.gus:   mov dx, GUS_BASE + 6
        in al, dx
        test al, 0x04
        jz .eoi
        inc word [irqs]
        mov dx, GUS_BASE + 0x103
        mov al, 0x45
        out dx, al
        add dx, 2
        xor al, al
        out dx, al
        mov al, 0x04
        out dx, al
.eoi:   mov al, 0x20
        cmp byte [hook], '7'
        jne .master
        out 0xa0, al
.master:
        out 0x20, al
        pop ds
        pop dx
        pop ax
        iret

%include "sound.inc"
%include "print.inc"

card:    db 0
hook:    db 0
vector:  db 0
failed:  db 0
irqs:    dw 0
buf_seg: dw 0
old_vector: dd 0
old_master: db 0
old_slave:  db 0
msg_irqs:  db 'IRQS $'
msg_mixer: db 'MIXER $'
crlf:    db 13, 10, '$'
