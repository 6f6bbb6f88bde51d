; A DOS program for Tandy sound. The command line picks the part:
;   SNDTDY T   the three-voice chip at C0h: voice 1 at period 112
;              (3579545 / 32 / 112 = 998.7 Hz) at full volume for 18 BIOS
;              ticks, then white noise at the fastest shift rate for 9
;              ticks, then silence. Prints "TONE OK".
;   SNDTDY D   the DAC through the BIOS: INT 1Ah AH=81h for the port,
;              then AH=83h plays 8000 bytes of an 8-sample sine at rate
;              divisor 447 (8008 Hz, 1001 Hz) from linear 3F000h, so the
;              transfer crosses the DMA page at 40000h; a second AH=83h
;              while it runs must be refused. It counts the end-of-transfer
;              calls (INT 15h AX=91FBh) and prints "DAC AT pppp BUSY END n".
; Ends with code 0, or prints what failed and ends with code 1.
        bits 16
        org 0x100

CHIP     equ 0xc0
BUFFER   equ 0x3f00                     ; segment
LENGTH   equ 8000
DIVISOR  equ 447

start:  cld
        mov si, 0x81
.blank: lodsb
        cmp al, ' '
        je .blank
        and al, 0xdf
        cmp al, 'D'
        je dac

        mov al, 0x80 | (112 & 0x0f)     ; voice 1 period, low bits
        out CHIP, al
        mov al, 112 >> 4                ; high bits
        out CHIP, al
        mov al, 0x90                    ; voice 1 at full volume
        out CHIP, al
        mov cx, 18
        call bios_ticks
        mov al, 0x9f                    ; voice 1 off
        out CHIP, al
        mov al, 0xe4                    ; white noise, clock / 512
        out CHIP, al
        mov al, 0xf0                    ; noise at full volume
        out CHIP, al
        mov cx, 9
        call bios_ticks
        mov al, 0xff                    ; noise off
        out CHIP, al
        mov dx, msg_tone
        call print
        jmp ok

dac:    mov ah, 0x81
        int 0x1a
        jc no_dac
        mov [port], ax
        ; The sine into the buffer.
        push es
        mov ax, BUFFER
        mov es, ax
        xor di, di
        mov cx, LENGTH / 8
.fill:  push cx
        mov si, sine
        mov cx, 8
        rep movsb
        pop cx
        loop .fill
        pop es
        ; Count the end-of-transfer calls.
        mov ax, 0x3515
        int 0x21
        mov [old_int15], bx
        mov [old_int15 + 2], es
        mov ax, 0x2515
        mov dx, int15
        int 0x21

        push es
        mov ax, BUFFER
        mov es, ax
        xor bx, bx
        mov cx, LENGTH
        mov dx, DIVISOR
        mov ax, 0x8307                  ; playback at volume 7
        int 0x1a
        pop es
        jc refused
        push es
        mov ax, BUFFER
        mov es, ax
        xor bx, bx
        mov cx, LENGTH
        mov dx, DIVISOR
        mov ax, 0x8307
        int 0x1a
        pop es
        jnc not_busy
        sti
.wait:  hlt
        mov ah, 0x81
        int 0x1a
        jc .wait
        mov cx, 2                       ; the end call comes with the last interrupt
        call bios_ticks

        push ds
        lds dx, [old_int15]
        mov ax, 0x2515
        int 0x21
        pop ds
        mov dx, msg_dac
        call print
        mov ax, [port]
        call print_hex4
        mov dx, msg_busy
        call print
        mov ax, [end_calls]
        add al, '0'
        mov dl, al
        mov ah, 2
        int 0x21
ok:     mov dx, crlf
        call print
        mov ax, 0x4c00
        int 0x21

no_dac: mov dx, msg_nodac
        jmp fail
refused:
        mov dx, msg_refused
        jmp fail
not_busy:
        mov dx, msg_notbusy
fail:   call print
        mov ax, 0x4c01
        int 0x21

int15:  cmp ax, 0x91fb
        jne .chain
        inc word [cs:end_calls]
.chain: jmp far [cs:old_int15]

print:  mov ah, 9
        int 0x21
        ret

; AX in hex, four digits.
print_hex4:
        mov bx, ax
        mov cx, 4
.h:     push cx
        mov cl, 4
        rol bx, cl
        pop cx
        mov dl, bl
        and dl, 0x0f
        add dl, '0'
        cmp dl, '9'
        jbe .out
        add dl, 'A' - '9' - 1
.out:   mov ah, 2
        int 0x21
        loop .h
        ret

SB_BASE  equ 0x220                      ; for sound.inc; its DSP routines go unused
%include "sound.inc"

port:      dw 0
end_calls: dw 0
old_int15: dd 0
msg_tone:  db 'TONE OK$'
msg_dac:   db 'DAC AT $'
msg_busy:  db ' BUSY END $'
msg_nodac: db 'NO DAC', 13, 10, '$'
msg_refused: db 'REFUSED', 13, 10, '$'
msg_notbusy: db 'NOT BUSY', 13, 10, '$'
crlf:      db 13, 10, '$'
; An 8-sample sine, unsigned, amplitude 100.
sine:      db 128, 199, 228, 199, 128, 57, 28, 57
