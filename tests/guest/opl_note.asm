; Plays A4 (F-number 580, block 4) as a pure sine on OPL channel 0 through
; ports 388h/389h for six overflows of the chip's timer 2 (6 * 81.92 ms),
; keys it off, waits one overflow more and stops with callback 1. The table at `notes` is the
; register program: pairs of (register, value), ending with a register FFh.
%include "realmode.inc"
        bits 16
        org 0

ADDR    equ 0x388
DATA    equ 0x389

start:  mov si, notes
.next:  lodsw                           ; al register, ah value
        cmp al, 0xff
        je .timer
        call write
        jmp .next

        ; Timer 2 from 0 (256 * 0.32 ms), timer 1 masked.
.timer: mov ax, 0x0003
        call write
        mov ax, 0x8004                  ; flags reset
        call write
        mov ax, 0x4204                  ; timer 2 on, timer 1 masked
        call write
        mov cx, 6
        call overflows
        mov ax, 0x12b0                  ; key off, same block and F-number
        call write
        mov cx, 1
        call overflows
        STOP 1

; Waits for CX overflows of timer 2, resetting the flags after each.
overflows:
.wait:  mov dx, ADDR
.poll:  in al, dx
        test al, 0x20
        jz .poll
        mov ax, 0x8004
        call write
        loop .wait
        ret

; Writes AH to register AL, with the delays AdLib programs use: 6 status
; reads after the address, 35 after the data.
write:  push cx
        push dx
        mov dx, ADDR
        out dx, al
        mov cx, 6
.d1:    in al, dx
        loop .d1
        mov al, ah
        inc dx
        out dx, al
        dec dx
        mov cx, 35
.d2:    in al, dx
        loop .d2
        pop dx
        pop cx
        ret

%include "opl_note.inc"
