; A DOS program for the DACs on the printer port at 378h. The command
; line picks the device:
;   SNDDIS D   the Disney Sound Source: reads the status before anything
;              is written, then strobes bytes in (control bit 3 set, then
;              cleared) until the status shows the FIFO full, waits for
;              it to drain, and plays 7000 samples of an 8-sample sine
;              (875 Hz at the FIFO's 7000 Hz), feeding a byte whenever
;              the FIFO is not full. Prints "STATUS ss FULL AT n ff
;              EMPTY ee" (hex status bytes) and "PLAYED 7000".
;   SNDDIS C   a Covox DAC: timer counter 0 at 1193182 / 108 = 11048 Hz
;              writes the next byte of the same sine to the data port on
;              every interrupt for 11048 interrupts (1 s, 1381 Hz), with
;              no strobes. Prints "PLAYED 11048".
; Both wait three BIOS ticks before they end, so that the device is idle
; again for the next program. Ends with code 0.
        bits 16
        org 0x100

DATA     equ 0x378
STATUS   equ 0x379
CONTROL  equ 0x37a
COUNT    equ 108
COVOX_SAMPLES equ 11048
DISNEY_SAMPLES equ 7000

start:  cld
        mov si, 0x81
.blank: lodsb
        cmp al, ' '
        je .blank
        and al, 0xdf
        cmp al, 'C'
        je covox

        ; Disney: the status before any write.
        mov dx, msg_status
        call print
        mov dx, STATUS
        in al, dx
        call print_hex2_al
        ; Strobe bytes in until the FIFO reports full.
        mov dx, msg_full
        call print
        xor cx, cx
.fill:  inc cx
        mov al, 0x80
        call disney_byte
        mov dx, STATUS
        in al, dx
        test al, 0x40
        jnz .full
        cmp cx, 64
        jb .fill
.full:  push ax
        mov ax, cx
        call print_decimal
        mov dl, ' '
        call putc
        pop ax
        call print_hex2_al
        ; 16 bytes drain in 2.3 ms; the tick wait is far longer.
        mov cx, 1
        call bios_ticks
        mov dx, msg_empty
        call print
        mov dx, STATUS
        in al, dx
        call print_hex2_al
        mov dl, ' '
        call putc

        ; 7000 samples, a byte whenever the FIFO is not full.
        xor bx, bx
.play:  mov dx, STATUS
.busy:  in al, dx
        test al, 0x40
        jnz .busy
        mov si, bx
        and si, 7
        mov al, [sine + si]
        call disney_byte
        inc bx
        cmp bx, DISNEY_SAMPLES
        jb .play
        mov [played], bx
        jmp done

covox:  mov ax, 0x3508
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
.wait:  hlt
        cmp word [played], COVOX_SAMPLES
        jb .wait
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

        ; Long enough without writes (100 ms) for the device to go idle,
        ; so that the next program is detected afresh.
done:   mov cx, 3
        call bios_ticks
        mov dx, msg_played
        call print
        mov ax, [played]
        call print_decimal
        mov dx, crlf
        call print
        mov ax, 0x4c00
        int 0x21

; AL to the data port, latched by a falling edge of control bit 3.
disney_byte:
        push dx
        mov dx, DATA
        out dx, al
        mov dx, CONTROL
        mov al, 0x0c
        out dx, al
        mov al, 0x04
        out dx, al
        pop dx
        ret

irq0:   push ax
        push bx
        push dx
        push ds
        push cs
        pop ds
        mov bx, [played]
        cmp bx, COVOX_SAMPLES
        jae .eoi
        and bx, 7
        mov al, [sine + bx]
        mov dx, DATA
        out dx, al
        inc word [played]
.eoi:   mov al, 0x20
        out 0x20, al
        pop ds
        pop dx
        pop bx
        pop ax
        iret

print:  mov ah, 9
        int 0x21
        ret

putc:   mov ah, 2
        int 0x21
        ret

print_hex2_al:
        mov cx, 2
        jmp print_hex

SB_BASE  equ 0x220                      ; for sound.inc; its DSP routines go unused
%include "sound.inc"
%include "print.inc"

played:  dw 0
old_irq: dd 0
msg_status: db 'STATUS $'
msg_full:   db ' FULL AT $'
msg_empty:  db ' EMPTY $'
msg_played: db 'PLAYED $'
crlf:    db 13, 10, '$'
; An 8-sample sine, unsigned, amplitude 100.
sine:    db 128, 199, 228, 199, 128, 57, 28, 57
