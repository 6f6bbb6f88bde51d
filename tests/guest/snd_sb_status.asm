; A DOS program that checks the Sound Blaster DSP at 220h as drivers and
; demos see it: the reset answered when looked at about 15-19 us after it
; ends (timed by timer counter 2), and the write status ready on 64 reads
; in a row after a reset, after a command, and while a 64 KB single-cycle
; transfer plays a one-byte auto-init DMA buffer, restarted three times
; after 64 ready reads each. It prints "SB STATUS OK", or "SB STATUS FAIL"
; and the number of the failing check, and ends with code 0 or that number.
        bits 16
        org 0x100

SB_BASE  equ 0x220
RESET_LOOK equ 17                       ; timer ticks after the reset: 14.3 us

start:  cld
        ; Counter 2 counts down from 65536 by one a tick (mode 2), its gate
        ; open and the speaker off.
        in al, 0x61
        mov [old_61], al
        and al, 0xfc
        or al, 1
        out 0x61, al
        mov al, 0xb4
        out 0x43, al
        xor al, al
        out 0x42, al
        out 0x42, al

        ; 1: the reset, looked at once after RESET_LOOK ticks
        mov byte [check], 1
        mov dx, SB_BASE + 6
        mov al, 1
        out dx, al
        in al, dx                       ; about 3 us held
        in al, dx
        in al, dx
        xor al, al
        out dx, al
        call pit_now
        mov bx, ax
.look:  call pit_now
        mov cx, bx
        sub cx, ax
        cmp cx, RESET_LOOK
        jb .look
        mov dx, SB_BASE + 0x0e
        in al, dx
        test al, 0x80
        jz failed
        mov dx, SB_BASE + 0x0a
        in al, dx
        cmp al, 0xaa
        jne failed

        ; 2: ready 64 times in a row after the reset
        mov byte [check], 2
        call ready64
        jc failed

        ; 3: ready again after a command (speaker on)
        mov byte [check], 3
        mov al, 0xd1
        call dsp_write
        call settle
        jc failed
        call ready64
        jc failed

        ; 4: the demo's way: DMA channel 1 auto-init over one byte, under a
        ; 64 KB single-cycle transfer at about 11 kHz, restarted after 64
        ; ready reads
        mov byte [check], 4
        mov ax, cs
        mov dx, ax
        shl ax, 4
        shr dx, 12
        add ax, dma_byte
        adc dx, 0
        mov bx, ax
        mov al, 0x05
        out 0x0a, al                    ; mask
        out 0x0c, al                    ; flip-flop
        mov al, 0x59                    ; single, auto-init, read, channel 1
        out 0x0b, al
        mov al, bl
        out 0x02, al
        mov al, bh
        out 0x02, al
        mov al, dl
        out 0x83, al
        xor al, al
        out 0x03, al                    ; one byte
        out 0x03, al
        mov al, 0x01
        out 0x0a, al                    ; unmask
        mov al, 0x40
        call dsp_write
        mov al, 0xa5
        call dsp_write
        mov cx, 3
.again: push cx
        mov al, 0x14
        call dsp_write
        mov al, 0xff
        call dsp_write
        mov al, 0xff
        call dsp_write
        call settle
        jc .fail4
        call ready64
        jc .fail4
        pop cx
        loop .again
        mov al, 0xd0                    ; pause, then reset: the transfer ends
        call dsp_write
        mov dx, SB_BASE + 6
        mov al, 1
        out dx, al
        in al, dx
        xor al, al
        out dx, al
        mov al, 0x05
        out 0x0a, al

        call restore
        mov dx, ok_text
        mov ah, 0x09
        int 0x21
        mov ax, 0x4c00
        int 0x21

.fail4: pop cx
failed: call restore
        mov dx, fail_text
        mov ah, 0x09
        int 0x21
        mov dl, [check]
        add dl, '0'
        mov ah, 0x02
        int 0x21
        mov dx, crlf
        mov ah, 0x09
        int 0x21
        mov al, [check]
        mov ah, 0x4c
        int 0x21

restore:
        mov al, [old_61]
        out 0x61, al
        ret

; AX = counter 2 now.
pit_now:
        mov al, 0x80
        out 0x43, al
        in al, 0x42
        mov ah, al
        in al, 0x42
        xchg al, ah
        ret

; Carry set unless the write status reads ready 64 times in a row.
ready64:
        mov dx, SB_BASE + 0x0c
        mov cx, 64
.read:  in al, dx
        test al, 0x80
        jnz .busy
        loop .read
        clc
        ret
.busy:  stc
        ret

; Waits for the DSP to take its last byte; carry set when it never does.
settle:
        mov dx, SB_BASE + 0x0c
        mov cx, 0
.wait:  in al, dx
        test al, 0x80
        jz .done
        loop .wait
        stc
        ret
.done:  clc
        ret

; Writes AL to the DSP once it is ready (giving up after 65536 reads).
dsp_write:
        push cx
        push dx
        push ax
        mov dx, SB_BASE + 0x0c
        mov cx, 0
.busy:  in al, dx
        test al, 0x80
        jz .ready
        loop .busy
.ready: pop ax
        out dx, al
        pop dx
        pop cx
        ret

ok_text:   db "SB STATUS OK", 13, 10, "$"
fail_text: db "SB STATUS FAIL $"
crlf:      db 13, 10, "$"
check:     db 0
old_61:    db 0
dma_byte:  db 0x80
