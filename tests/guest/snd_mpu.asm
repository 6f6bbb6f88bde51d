; A DOS program for the MPU-401 at 330h. The command line picks the mode:
;   SNDMPU U   UART mode: reset (acknowledged), 3Fh (acknowledged), then
;              the bytes of `uart_bytes` (note-on 90 3C 64, running status
;              3E 64, note-offs, a 10-byte SysEx block F0 41 10 16 12 10
;              00 04 00 F7, program change C5 07, note-on and off), then
;              a reset; prints "UART OK"
;   SNDMPU I   intelligent mode on IRQ 9: timebase 48, tempo 125 (10 ms a
;              tick), track 0 and the conductor active. The track plays
;              six notes 10 ticks apart and then ends; the conductor's
;              first event sets tempo 250 (5 ms a tick) 24 ticks after it
;              was given, its second ends it. Each request the card
;              makes is printed as "R <byte> <ms>" with the emulated time
;              since playing started (timer counter 0 at 1000 Hz), then
;              "PLAY OK"
; Ends with code 0, or prints "NO MPU" / "TIMEOUT" and ends with code 1.
        bits 16
        org 0x100

DATA     equ 0x330
STATUS   equ 0x331
PIT_1KHZ equ 1193
EVENTS   equ 6

start:  cld
        mov si, 0x81
.blank: lodsb
        cmp al, ' '
        je .blank
        and al, 0xdf
        mov [mode], al
        ; Reset, then 20 ms for the card to finish it.
        mov al, 0xff
        call command
        call read_ack
        jc no_mpu
        mov ah, 0x86
        xor cx, cx
        mov dx, 20000
        int 0x15
        cmp byte [mode], 'I'
        je intelligent

; ---------------------------------------------------------------- UART
        mov al, 0x3f
        call command
        call read_ack
        jc no_mpu
        mov si, uart_bytes
        mov cx, uart_count
.send:  lodsb
        call data_out
        loop .send
        mov al, 0xff                    ; back to intelligent mode, silently
        call command
        mov dx, msg_uart
        jmp ok

; --------------------------------------------------------- intelligent
intelligent:
        mov ax, 0x3508
        int 0x21
        mov [old_irq0], bx
        mov [old_irq0 + 2], es
        mov ax, 0x3571
        int 0x21
        mov [old_irq9], bx
        mov [old_irq9 + 2], es
        cli
        mov ax, 0x2508
        mov dx, irq0
        int 0x21
        mov ax, 0x2571
        mov dx, irq9
        int 0x21
        mov al, 0x34                    ; counter 0, mode 2, 1000 Hz
        out 0x43, al
        mov ax, PIT_1KHZ
        out 0x40, al
        mov al, ah
        out 0x40, al
        in al, 0xa1                     ; IRQ 9 and the cascade unmasked
        and al, ~0x02
        out 0xa1, al
        in al, 0x21
        and al, ~0x04
        out 0x21, al

        ; The set-up with interrupts off: commands, each acknowledged,
        ; and their operands.
        mov si, setup
.setup: lodsw
        test al, al
        jz .started
        xchg al, ah
        cmp ah, 'D'
        je .operand
        call command
        call read_ack
        jc .lost
        jmp .setup
.operand:
        call data_out
        jmp .setup
.lost:  call restore
        jmp timeout
.started:
        mov dword [ms], 0
        sti
        ; Play until every track has ended, 3 s at most.
.wait:  hlt
        cmp byte [ended], 0
        jne .done
        cmp dword [ms], 3000
        jb .wait
        call restore
        jmp timeout
.done:  call restore
        ; The requests, in order.
        mov si, requests
.print: cmp si, [request_end]
        jae .printed
        mov dx, msg_r
        mov ah, 9
        int 0x21
        lodsb
        call print_hex
        mov dl, ' '
        mov ah, 2
        int 0x21
        lodsw
        call print_decimal
        mov dx, msg_crlf
        mov ah, 9
        int 0x21
        jmp .print
.printed:
        mov dx, msg_play
ok:     mov ah, 9
        int 0x21
        mov ax, 0x4c00
        int 0x21
no_mpu: mov dx, msg_none
        jmp failed
timeout:
        mov dx, msg_timeout
failed: mov ah, 9
        int 0x21
        mov ax, 0x4c01
        int 0x21

; Stops the card, the timer and the vectors as they were.
restore:
        cli
        mov al, 0xff
        call command
        call read_ack
        in al, 0xa1
        or al, 0x02
        out 0xa1, al
        mov al, 0x36
        out 0x43, al
        xor al, al
        out 0x40, al
        out 0x40, al
        push ds
        lds dx, [old_irq0]
        mov ax, 0x2508
        int 0x21
        pop ds
        push ds
        lds dx, [old_irq9]
        mov ax, 0x2571
        int 0x21
        pop ds
        sti
        ret

irq0:   inc dword [cs:ms]
        push ax
        mov al, 0x20
        out 0x20, al
        pop ax
        iret

; The card's requests: every byte it has queued.
irq9:   push ax
        push bx
        push dx
        push ds
        push cs
        pop ds
.next:  mov dx, STATUS
        in al, dx
        test al, 0x80
        jnz .eoi
        mov dx, DATA
        in al, dx
        cmp al, 0xf0
        je .track
        cmp al, 0xf9
        je .conductor
        cmp al, 0xfc
        jne .next
        call record
        mov byte [ended], 1
        jmp .next
.track: call record
        mov bx, [track_pos]
        cmp bx, EVENTS * 4
        jae .end_track
        mov al, 10                      ; 10 ticks, then the note
        call data_out
        mov al, [track + bx]
        call data_out
        mov al, [track + bx + 1]
        call data_out
        mov al, [track + bx + 2]
        call data_out
        add word [track_pos], 4
        jmp .next
.end_track:
        xor al, al                      ; at once: the end mark
        call data_out
        mov al, 0xfc
        call data_out
        jmp .next
.conductor:
        call record
        mov bx, [conductor_pos]
        mov al, [conductor + bx]        ; delay
        call data_out
        mov al, [conductor + bx + 1]
        call data_out
        cmp al, 0xe0
        jne .cond_done
        mov al, [conductor + bx + 2]
        call data_out
.cond_done:
        add word [conductor_pos], 3
        jmp .next
.eoi:   mov al, 0x20
        out 0xa0, al
        out 0x20, al
        pop ds
        pop dx
        pop bx
        pop ax
        iret

; Records the request in AL with the time.
record: push bx
        push ax
        mov bx, [request_end]
        cmp bx, requests_limit
        jae .full
        mov [bx], al
        mov ax, [ms]
        mov [bx + 1], ax
        add word [request_end], 3
.full:  pop ax
        pop bx
        ret

; Writes the command (command) or data byte (data_out) in AL once the card
; is ready for one.
command:
        push dx
        mov dx, STATUS
        jmp ready_out
data_out:
        push dx
        mov dx, DATA
ready_out:
        push cx
        push ax
        push dx
        mov dx, STATUS
        xor cx, cx
.busy:  in al, dx
        test al, 0x40
        jz .ready
        loop .busy
.ready: pop dx
        pop ax
        out dx, al
        pop cx
        pop dx
        ret

; Waits for the acknowledgement FEh; carry when it never comes.
read_ack:
        push cx
        push dx
        mov cx, 0
.wait:  mov dx, STATUS
        in al, dx
        test al, 0x80
        jz .got
        loop .wait
        stc
        jmp .done
.got:   mov dx, DATA
        in al, dx
        cmp al, 0xfe
        jne .wait
        clc
.done:  pop dx
        pop cx
        ret

print_hex:
        push ax
        shr al, 4
        call .digit
        pop ax
        and al, 0x0f
.digit: push ax
        push dx
        add al, '0'
        cmp al, '9'
        jbe .put
        add al, 'A' - '9' - 1
.put:   mov dl, al
        mov ah, 2
        int 0x21
        pop dx
        pop ax
        ret

; Prints AX in decimal.
print_decimal:
        push bx
        push cx
        push dx
        mov bx, 10
        xor cx, cx
.div:   xor dx, dx
        div bx
        push dx
        inc cx
        test ax, ax
        jnz .div
.out:   pop dx
        add dl, '0'
        mov ah, 2
        int 0x21
        loop .out
        pop dx
        pop cx
        pop bx
        ret

uart_bytes:
        db 0x90, 0x3c, 0x64, 0x3e, 0x64
        db 0x80, 0x3c, 0x00, 0x3e, 0x00
        db 0xf0, 0x41, 0x10, 0x16, 0x12, 0x10, 0x00, 0x04, 0x00, 0xf7
        db 0xc5, 0x07
        db 0x95, 0x40, 0x64, 0x85, 0x40, 0x00
uart_count equ $ - uart_bytes

; Timebase 48, tempo 125, track 0 active, conductor on, clear the play
; counters, start playing (and send MIDI start): commands (C) and operands
; (D).
setup:  db 'C', 0xc2, 'C', 0xe0, 'D', 125, 'C', 0xec, 'D', 0x01
        db 'C', 0x8f, 'C', 0xb8, 'C', 0x0a, 0, 0
track:  db 0x90, 0x3c, 0x64, 0
        db 0x80, 0x3c, 0x00, 0
        db 0x90, 0x3e, 0x64, 0
        db 0x80, 0x3e, 0x00, 0
        db 0x90, 0x40, 0x64, 0
        db 0x80, 0x40, 0x00, 0
; Conductor events: delay, command, operand.
conductor:
        db 24, 0xe0, 250
        db 0, 0xfc, 0
        db 0, 0xfc, 0

mode:    db 0
track_pos:     dw 0
conductor_pos: dw 0
ended:   db 0
ms:      dd 0
old_irq0: dd 0
old_irq9: dd 0
request_end: dw requests
msg_uart: db 'UART OK', 13, 10, '$'
msg_play: db 'PLAY OK', 13, 10, '$'
msg_none: db 'NO MPU', 13, 10, '$'
msg_timeout: db 'TIMEOUT', 13, 10, '$'
msg_r:   db 'R $'
msg_crlf: db 13, 10, '$'
requests:
        times 64 * 3 db 0
requests_limit:
