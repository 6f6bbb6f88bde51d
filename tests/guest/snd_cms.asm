; A DOS program for the Game Blaster at 220h: channel 0 of the first
; SAA1099 plays frequency 64 in octave 5, (7159090 / 512) * 32 / 447 =
; 1001 Hz, at full amplitude on both sides for 18 BIOS ticks (about 1 s);
; then the chip is silenced and it prints "CMS OK" and ends with code 0.
        bits 16
        org 0x100

CMS_DATA equ 0x220
CMS_ADDR equ 0x221
SB_BASE  equ 0x220                 ; for sound.inc

start:  mov si, setup
.next:  lodsw                           ; al register, ah value
        cmp al, 0xff
        je .play
        call write
        jmp .next
.play:  mov cx, 18
        call bios_ticks
        mov ax, 0x0014                  ; tones off
        call write
        mov ax, 0x001c                  ; all channels off
        call write
        mov dx, msg
        mov ah, 9
        int 0x21
        mov ax, 0x4c00
        int 0x21

; Writes AH to register AL of the first chip.
write:  mov dx, CMS_ADDR
        out dx, al
        mov al, ah
        mov dx, CMS_DATA
        out dx, al
        ret

%include "sound.inc"

setup:  db 0x1c, 0x02                   ; reset and sync
        db 0x1c, 0x00
        db 0x00, 0xff                   ; channel 0 amplitude 15 both sides
        db 0x08, 64                     ; channel 0 frequency
        db 0x10, 0x05                   ; channels 0 and 1: octave 5
        db 0x15, 0x00                   ; no noise
        db 0x18, 0x00                   ; no envelopes
        db 0x19, 0x00
        db 0x14, 0x01                   ; tone on channel 0
        db 0x1c, 0x01                   ; all channels on
        db 0xff, 0x00
msg:    db 'CMS OK', 13, 10, '$'
