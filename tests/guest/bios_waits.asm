; The RTC waits of INT 15h and the timer tick, on the BIOS: every INT 70h
; is counted by a hook that chains to the BIOS routine.
;   1  AH=86h for 0 us returns at once and leaves no wait behind
;   2  AH=86h for 4000 us ends at the fifth RTC interrupt
;   3  AH=83h starts an event wait; a second one answers 80h
;   4  the event wait sets bit 7 of the caller's byte, ends the wait
;   5  AH=83h AL=01h cancels a running wait
;   6  a wait of 110 ms moves the tick count by about two
%include "check.inc"

rtc_count: dw 0
old70:  dd 0
flag:   db 0
ticks:  dw 0

start:  xor ax, ax
        mov es, ax
        mov ax, [es:0x70 * 4]
        mov [old70], ax
        mov ax, [es:0x70 * 4 + 2]
        mov [old70 + 2], ax
        cli
        SET_VECTOR 0x70, rtc_hook
        in al, 0x21
        and al, ~0x05                   ; IRQ 0 and the cascade
        out 0x21, al
        in al, 0xa1
        and al, ~0x01                   ; IRQ 8
        out 0xa1, al
        sti

        CASE 1
        mov ah, 0x86
        xor cx, cx
        xor dx, dx
        int 0x15
        FLAGS
        EXPECT_FLAGS F_CF, 0
        mov al, [es:0x4a0]
        EXPECT al, 0

        CASE 2
        mov word [rtc_count], 0
        mov ah, 0x86
        xor cx, cx
        mov dx, 4000
        int 0x15
        FLAGS
        EXPECT_FLAGS F_CF, 0
        mov ax, [rtc_count]
        EXPECT ax, 5
        mov al, [es:0x4a0]
        EXPECT al, 0

        CASE 3
        mov ax, 0x8300
        mov bx, flag
        push cs
        pop es
        xor cx, cx
        mov dx, 2000
        int 0x15
        FLAGS
        EXPECT_FLAGS F_CF, 0
        mov ax, 0x8300
        int 0x15
        FLAGS
        EXPECT_FLAGS F_CF, F_CF
        EXPECT ah, 0x80

        CASE 4
        xor ax, ax
        mov es, ax
.wait:  test byte [flag], 0x80
        jz .wait
        mov al, [es:0x4a0]
        EXPECT al, 0

        CASE 5
        mov ax, 0x8300
        push cs
        pop es
        mov bx, flag
        mov cx, 1
        int 0x15
        xor ax, ax
        mov es, ax
        mov al, [es:0x4a0]
        EXPECT al, 1
        mov ax, 0x8301
        int 0x15
        mov al, [es:0x4a0]
        EXPECT al, 0

        CASE 6
        xor ah, ah
        int 0x1a
        mov [ticks], dx
        mov ah, 0x86
        mov cx, 1                       ; 110000 us = 1ADB0h
        mov dx, 0xadb0
        int 0x15
        xor ah, ah
        int 0x1a
        sub dx, [ticks]
        cmp dx, 1
        jb .bad
        cmp dx, 3
        jbe .ticked
.bad:   mov [got], dx
        jmp fail
.ticked:

        END_CASES

rtc_hook:
        inc word [cs:rtc_count]
        jmp far [cs:old70]
