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
;              calls (INT 15h AX=91FBh) and prints "DAC AT pppp BUSY END n",
;              or "NO DAC" when AH=81h leaves the carry as it was.
;   SNDTDY E   the DAC services' edge cases: 300 bytes of the sine from
;              1FF00h run as 256 bytes in page 01h, then the 44 left in page 02h; a stop
;              (AH=84h) is no transfer in progress at once; a recording
;              of 100 bytes sets the recording bit (4D2h bit 12), and a
;              stop ends it. Prints "SEG pp llll PAGE pp END n STOP s REC r" (the
;              page and bytes left after the start, the page at the end,
;              the end calls, the carry after the stop, the recording bit).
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
        cmp al, 'E'
        je edges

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
        stc                             ; left set when there are no DAC services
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
        call hook_int15                 ; counts the end-of-transfer calls

        call start_playback
        jc refused
        call start_playback             ; while the first runs
        jnc not_busy
        call wait_done
        call unhook_int15
        mov dx, msg_dac
        call print
        mov ax, [port]
        mov cx, 4
        call print_hex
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

edges:  mov ah, 0x81
        stc
        int 0x1a
        jc no_dac
        call hook_int15
        ; 300 bytes of the sine from 1FF00h.
        push es
        mov ax, 0x1ff0
        mov es, ax
        xor di, di
        mov cx, 300
        xor bx, bx
.fill:  mov al, [sine + bx]
        stosb
        inc bx
        and bx, 7
        loop .fill
        xor bx, bx
        mov cx, 300
        mov dx, DIVISOR
        mov ax, 0x8307
        int 0x1a
        pop es
        jc refused
        push ds
        mov ax, 0x40
        mov ds, ax
        mov al, [0xd4]
        mov bx, [0xd0]
        pop ds
        push bx
        push ax
        mov dx, msg_seg
        call print
        pop ax
        mov cx, 2
        call print_hex
        mov dl, ' '
        mov ah, 2
        int 0x21
        pop ax
        mov cx, 4
        call print_hex
        call wait_done
        mov dx, msg_page
        call print
        push ds
        mov ax, 0x40
        mov ds, ax
        mov al, [0xd4]
        pop ds
        mov cx, 2
        call print_hex
        mov dx, msg_end
        call print
        mov ax, [end_calls]
        add al, '0'
        mov dl, al
        mov ah, 2
        int 0x21
        ; A stop is no transfer in progress.
        mov ah, 0x84
        int 0x1a
        mov ah, 0x81
        int 0x1a
        mov al, '0'
        adc al, 0
        push ax
        mov dx, msg_stop
        call print
        pop dx
        mov ah, 2
        int 0x21
        call wait_done
        ; A recording keeps its bit while it runs.
        push es
        mov ax, BUFFER
        mov es, ax
        xor bx, bx
        mov cx, 100
        mov dx, DIVISOR
        mov ax, 0x8207
        int 0x1a
        pop es
        jc refused
        push ds
        mov ax, 0x40
        mov ds, ax
        mov ax, [0xd2]
        pop ds
        mov dl, '0'
        test ax, 0x1000
        jz .rec
        inc dl
.rec:   push dx
        mov dx, msg_rec
        call print
        pop dx
        mov ah, 2
        int 0x21
        mov ah, 0x84                    ; the DAC records nothing: stopped
        int 0x1a
        call wait_done
        call unhook_int15
        jmp ok

; INT 1Ah AH=83h: the buffer's LENGTH bytes at volume 7; CF as it returns.
start_playback:
        push es
        mov ax, BUFFER
        mov es, ax
        xor bx, bx
        mov cx, LENGTH
        mov dx, DIVISOR
        mov ax, 0x8307
        int 0x1a
        pop es
        ret

; Waits until INT 1Ah AH=81h reports no transfer, and two ticks more.
wait_done:
        sti
.wait:  hlt
        mov ah, 0x81
        int 0x1a
        jc .wait
        mov cx, 2
        jmp bios_ticks

hook_int15:
        mov ax, 0x3515
        int 0x21
        mov [old_int15], bx
        mov [old_int15 + 2], es
        mov ax, 0x2515
        mov dx, int15
        int 0x21
        ret

unhook_int15:
        push ds
        lds dx, [old_int15]
        mov ax, 0x2515
        int 0x21
        pop ds
        ret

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

SB_BASE  equ 0x220                      ; for sound.inc; its DSP routines go unused
%include "sound.inc"
%include "print.inc"

port:      dw 0
end_calls: dw 0
old_int15: dd 0
msg_tone:  db 'TONE OK$'
msg_dac:   db 'DAC AT $'
msg_busy:  db ' BUSY END $'
msg_seg:   db 'SEG $'
msg_page:  db ' PAGE $'
msg_end:   db ' END $'
msg_stop:  db ' STOP $'
msg_rec:   db ' REC $'
msg_nodac: db 'NO DAC', 13, 10, '$'
msg_refused: db 'REFUSED', 13, 10, '$'
msg_notbusy: db 'NOT BUSY', 13, 10, '$'
crlf:      db 13, 10, '$'
; An 8-sample sine, unsigned, amplitude 100.
sine:      db 128, 199, 228, 199, 128, 57, 28, 57
