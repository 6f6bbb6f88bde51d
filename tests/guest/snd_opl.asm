; A DOS program for the OPL at 388h (or at the port given in hex after
; the letter, e.g. SNDOPL N 220). It first runs the timer detection
; games use (status 00h after the reset, C0h once timer 1 overflows) and
; reads the chip kind from the status (low bits 06h on an OPL2, 00h on an
; OPL3). The command line then picks what it plays:
;   SNDOPL N   A4 (F-number 580, block 4) as a pure sine on channel 0 for
;              twelve overflows of timer 2 (12 * 81.92 ms), then key-off
;              and two overflows more
;   SNDOPL K   on an OPL3: all 18 channels keyed on, at 18 pitches, and
;              ends at once, leaving them sounding
; It prints "OPL2" or "OPL3" and "TIMER OK" and ends with code 0, or
; prints "NO OPL" and ends with code 1.
        bits 16
        org 0x100


start:  cld
        mov si, 0x81
.blank: lodsb
        cmp al, ' '
        je .blank
        and al, 0xdf
        mov [mode], al
        ; An optional port in hex after the letter (388 when none).
.blank2: lodsb
        cmp al, ' '
        je .blank2
        xor bx, bx
.hex:   cmp al, '0'
        jb .based
        cmp al, '9'
        jbe .digit
        and al, 0xdf
        cmp al, 'A'
        jb .based
        cmp al, 'F'
        ja .based
        sub al, 'A' - '0' - 10
.digit: sub al, '0'
        shl bx, 4
        or bl, al
        lodsb
        jmp .hex
.based: test bx, bx
        jz .default
        mov [addr], bx
.default:
        mov bx, [addr]
        add bx, 2
        mov [addr2], bx

        ; Detection: reset the timers and the flags, read the status,
        ; start timer 1 from FFh, wait for it, read the status again.
        mov dx, [addr]
        mov ax, 0x6004
        call write
        mov ax, 0x8004
        call write
        in al, dx
        mov [status1], al
        mov ax, 0xff02
        call write
        mov ax, 0x2104
        call write
        mov cx, 0xffff                  ; 80 us at the most on a real chip
.poll:  in al, dx
        test al, 0x80
        jnz .fired
        loop .poll
.fired: mov [status2], al
        mov ax, 0x6004
        call write
        mov ax, 0x8004
        call write
        mov al, [status1]
        and al, 0xe0
        jnz no_opl
        mov al, [status2]
        and al, 0xe0
        cmp al, 0xc0
        jne no_opl

        mov al, [status1]
        and al, 0x06
        mov dx, msg_opl2
        jnz .kind
        mov dx, msg_opl3
        mov byte [opl3], 1
.kind:  mov ah, 9
        int 0x21

        cmp byte [mode], 'K'
        je all_channels

        ; The note.
        mov dx, [addr]
        mov si, notes
.next:  lodsw                           ; al register, ah value
        cmp al, 0xff
        je .timer
        call write
        jmp .next
        ; Timer 2 from 0 (256 * 0.32 ms), timer 1 masked.
.timer: mov ax, 0x0003
        call write
        mov ax, 0x8004
        call write
        mov ax, 0x4204                  ; timer 2 on, timer 1 masked
        call write
        mov cx, 12
        call overflows
        mov ax, 0x12b0                  ; key off, same block and F-number
        call write
        mov cx, 2
        call overflows
        mov ax, 0x6004
        call write
        jmp done

; All 18 channels of an OPL3: operators sustained at a level that keeps
; their sum below full scale, channel c of bank b at F-number 400 + 24c,
; block 3 + b.
all_channels:
        cmp byte [opl3], 1
        jne no_opl
        mov dx, [addr2]
        mov ax, 0x0105                  ; OPL3 mode
        call write
        mov ax, 0x0004                  ; no four-operator pairs
        call write
        mov dx, [addr]
        mov bl, 3                       ; block
.bank:  xor cx, cx                      ; channel
.chan:  mov al, cl                      ; operator offset (c / 3) * 8 + c % 3
        xor ah, ah
        push bx
        mov bl, 3
        div bl
        mov bh, ah
        shl al, 3
        add al, bh
        pop bx
        mov [op], al
        mov di, ops
.op:    mov al, [di]
        cmp al, 0xff
        je .keyon
        add al, [op]
        mov ah, [di + 1]
        call write
        add al, 3                       ; the carrier
        mov ah, [di + 2]
        call write
        add di, 3
        jmp .op
.keyon: mov al, 0xc0
        add al, cl
        mov ah, 0x30                    ; FM, both outputs
        call write
        mov ax, cx
        mov ah, 24
        mul ah
        add ax, 400
        push ax
        mov ah, al
        mov al, 0xa0
        add al, cl
        call write
        pop ax
        mov al, ah                      ; F-number bits 8-9
        mov ah, bl
        shl ah, 2
        or ah, al
        or ah, 0x20                     ; key on
        mov al, 0xb0
        add al, cl
        call write
        inc cx
        cmp cx, 9
        jb .chan
        cmp dx, [addr2]
        je done
        mov dx, [addr2]
        inc bl
        jmp .bank

done:   mov dx, msg_timer
        mov ah, 9
        int 0x21
        mov ax, 0x4c00
        int 0x21

no_opl: mov dx, msg_none
        mov ah, 9
        int 0x21
        mov ax, 0x4c01
        int 0x21

; Waits for CX overflows of timer 2, resetting the flags after each.
overflows:
        push dx
        mov dx, [addr]
.wait:  in al, dx
        test al, 0x20
        jz .wait
        mov ax, 0x8004
        call write
        loop .wait
        pop dx
        ret

; Writes AH to register AL of the bank at DX, with the delays AdLib
; programs use: 6 status reads after the address, 35 after the data.
write:  push cx
        push ax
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
        pop ax
        pop cx
        ret

mode:    db 0
addr:    dw 0x388                       ; the address port, data at addr + 1
addr2:   dw 0x38a                       ; the OPL3's second register bank
opl3:    db 0
status1: db 0
status2: db 0
op:      db 0
msg_opl2:  db 'OPL2 $'
msg_opl3:  db 'OPL3 $'
msg_timer: db 'TIMER OK', 13, 10, '$'
msg_none:  db 'NO OPL', 13, 10, '$'

%include "opl_note.inc"

; Operator registers for the 18-channel chord: base, modulator value,
; carrier value.
ops:    db 0x20, 0x21, 0x21             ; multiplier 1, sustained
        db 0x40, 0x3f, 0x10             ; modulator silent, carrier at -12 dB
        db 0x60, 0xf0, 0xf0
        db 0x80, 0x0f, 0x0f
        db 0xe0, 0x00, 0x00
        db 0xff
