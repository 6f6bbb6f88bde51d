; A DOS program for the PC speaker: timer counter 2 in mode 3, gated and
; sent to the speaker through port 61h, plays the count 1193 (1000.15 Hz)
; for 18 BIOS ticks (about 1 s), then the count 2712 (439.97 Hz) for 18
; ticks more; then the speaker goes off and the program ends with code 0,
; printing "SPEAKER OK".
        bits 16
        org 0x100

SB_BASE  equ 0x220                 ; for sound.inc

start:  mov al, 0xb6                    ; counter 2, both bytes, mode 3
        out 0x43, al
        mov ax, 1193
        call count
        in al, 0x61
        or al, 3                        ; gate and speaker data
        out 0x61, al
        mov cx, 18
        call bios_ticks
        mov ax, 2712
        call count
        mov cx, 18
        call bios_ticks
        in al, 0x61
        and al, 0xfc
        out 0x61, al
        mov dx, msg
        mov ah, 9
        int 0x21
        mov ax, 0x4c00
        int 0x21

; Loads counter 2 with AX.
count:  out 0x42, al
        mov al, ah
        out 0x42, al
        ret

%include "sound.inc"

msg:    db 'SPEAKER OK', 13, 10, '$'
