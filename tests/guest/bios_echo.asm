; A .COM program run as content that echoes what the BIOS reports into
; ECHO.TXT in the current directory, one "name: hex hex ..." line at a
; time. It reads keys in a loop (INT 16h AH=10h, or AH=00h after F5);
; every key that is no command gives "key: word states", the states from
; AH=12h. The commands:
;   Esc  end the program
;   F1   "mouse:" INT 33h AX=0003h (buttons, x, y), 000Bh (mickeys), the
;        left presses and releases (count, x, y of the last) and the right
;        presses; then "events:" the move-only calls of the event routine
;        and its other calls (count, then AX BX CX DX of the first six)
;   F2   mode 13h over bands of colour (one colour per 8 rows), F3 mode 12h
;        in blue, F4 mode 03h with a line of text; then, as at the start,
;        "reset:" AX=0000h (AX, BX), the position and AX=0026h's maxima;
;        the event routine for moves, left and right; the cursor shown
;   F5   toggle the INT 16h read between AH=10h and AH=00h ("read:")
;   F6   the PS/2 callback through INT 15h C207h/C200h ("ps2on:" AH, CF)
;   F9   "ps2:" its calls and the last status, x, y words; then off again
;   F7   count loops in the word at 0000:04FCh until a key is there (for
;        Pause)
;   F10  "ems:" INT 67h AH=40h (AH), 41h (BX), 42h (BX, DX), 46h (AL), DE00h
;        (AH), DE00h with CX=0, DI=0012h (AH, BX), the EMMXXXX0 device opened (0 or FFFFh); "xms:" INT 2Fh
;        AX=4300h (AL), then through the 4310h entry AH=00h (AX, BX, DX),
;        08h (AX, DX) and 10h DX=FFFFh (AX, BL, DX); "bios:" INT 11h, INT 12h,
;        INT 15h AH=88h (AX, CF), CMOS 30h-31h and CMOS 14h
;   F8   "clock:" INT 1Ah AH=00h (CX DX AL), INT 21h 2Ah (CX, DH:DL) and
;        2Ch (CX, DX); "rtc:" the ticks over 10240 RTC interrupts (ten
;        emulated seconds at 1024 Hz); "midnight:" the midnight flag and the
;        tick count once it wraps from 1800AEh, INT 21h 2Ah's date then,
;        and the flag INT 1Ah gives after DOS took it
        bits 16
        org 0x100
        jmp start

RTC_SPAN equ 10240

%macro NAME 1
        jmp %%over
%%text: db %1, ':', 0
%%over: push si
        mov si, %%text
        call put_str
        pop si
%endmacro

%macro HEX 1
        push ax
        mov ax, %1
        call put_hex
        pop ax
%endmacro

file_name: db 'ECHO.TXT', 0
ems_name: db 'EMMXXXX0', 0
xms_entry: dd 0
marker: db 'MOUSE CURSOR HERE', 0
handle: dw 0
read_fn: db 0x10
moves:  dw 0
n_events: dw 0
event_table: times 6 * 4 dw 0
ps2_calls: dw 0
ps2_words: times 3 dw 0
rtc_count: dw 0
rtc_first: dw 0
rtc_last: dw 0
old70:  dd 0
saved_b: db 0
saved_a1: db 0
clock_vals: times 8 dw 0
night_vals: times 6 dw 0
line_length: dw 0
line:   times 160 db 0

start:  push cs
        pop ds
        mov ah, 0x3c
        xor cx, cx
        mov dx, file_name
        int 0x21
        jnc .opened
        mov ax, 0x4c01
        int 0x21
.opened:
        mov [handle], ax
        call text_mode

main:   mov ah, [read_fn]
        int 0x16
        cmp ax, 0x011b
        je finish
        cmp ax, 0x3b00
        je .f1
        cmp ax, 0x3c00
        je .f2
        cmp ax, 0x3d00
        je .f3
        cmp ax, 0x3e00
        je .f4
        cmp ax, 0x3f00
        je .f5
        cmp ax, 0x4000
        je .f6
        cmp ax, 0x4100
        je .f7
        cmp ax, 0x4200
        je .f8
        cmp ax, 0x4300
        je .f9
        cmp ax, 0x4400
        je .f10
        NAME "key"
        call put_hex
        mov ah, 0x12
        int 0x16
        call put_hex
        call end_line
        jmp main
.f1:    call mouse_report
        jmp main
.f2:    call mode_13h
        jmp main
.f3:    call mode_12h
        jmp main
.f4:    call text_mode
        jmp main
.f5:    xor byte [read_fn], 0x10
        NAME "read"
        mov al, [read_fn]
        xor ah, ah
        call put_hex
        call end_line
        jmp main
.f6:    call ps2_on
        jmp main
.f7:    xor ax, ax
        mov es, ax
        mov word [es:0x4fc], 0
.spin:  inc word [es:0x4fc]
        mov ah, 0x11
        int 0x16
        jz .spin
        jmp main
.f8:    call clock
        jmp main
.f9:    call ps2_report
        jmp main
.f10:   call memory_managers
        jmp main

finish: mov ah, 0x3e
        mov bx, [handle]
        int 0x21
        mov ax, 0x4c00
        int 0x21

; ---------------------------------------------------------------- modes

text_mode:
        mov ax, 0x0003
        int 0x10
        mov ah, 0x01                    ; no blinking hardware cursor
        mov cx, 0x2000
        int 0x10
        mov ax, 0xb800                  ; white on blue over the centre cell
        mov es, ax
        mov di, (12 * 80 + 36) * 2
        mov si, marker
        mov ah, 0x1f
.next:  lodsb
        or al, al
        jz .done
        stosw
        jmp .next
.done:  jmp mouse_start

mode_13h:
        mov ax, 0x0013
        int 0x10
        mov ax, 0xa000
        mov es, ax
        xor di, di
        xor dx, dx
.row:   mov al, dl
        shr al, 3
        add al, 0x20
        mov cx, 320
        rep stosb
        inc dx
        cmp dx, 200
        jb .row
        jmp mouse_start

mode_12h:
        mov ax, 0x0012
        int 0x10
        mov dx, 0x3c4                   ; plane 0 only: colour 1
        mov ax, 0x0102
        out dx, ax
        mov ax, 0xa000
        mov es, ax
        xor di, di
        mov cx, 640 * 480 / 16
        mov ax, 0xffff
        rep stosw
        mov ax, 0x0f02
        out dx, ax
        jmp mouse_start

; ---------------------------------------------------------------- mouse

mouse_start:
        xor ax, ax
        int 0x33
        NAME "reset"
        call put_hex
        HEX bx
        mov ax, 0x0003
        int 0x33
        HEX cx
        HEX dx
        mov ax, 0x0026
        int 0x33
        HEX cx
        HEX dx
        call end_line
        cli
        mov word [moves], 0
        mov word [n_events], 0
        sti
        push cs
        pop es
        mov ax, 0x000c
        mov cx, 0x001f                  ; moves, left and right buttons
        mov dx, event_routine
        int 0x33
        mov ax, 0x0001
        int 0x33
        ret

mouse_report:
        NAME "mouse"
        mov ax, 0x0003
        int 0x33
        HEX bx
        HEX cx
        HEX dx
        mov ax, 0x000b
        int 0x33
        HEX cx
        HEX dx
        mov ax, 0x0005
        xor bx, bx
        int 0x33
        HEX bx
        HEX cx
        HEX dx
        mov ax, 0x0006
        xor bx, bx
        int 0x33
        HEX bx
        HEX cx
        HEX dx
        mov ax, 0x0005
        mov bx, 1
        int 0x33
        HEX bx
        call end_line
        NAME "events"
        cli
        HEX [moves]
        HEX [n_events]
        mov si, event_table
        mov cx, [n_events]
        cmp cx, 6
        jbe .list
        mov cx, 6
.list:  jcxz .listed
        HEX [si]
        HEX [si + 2]
        HEX [si + 4]
        HEX [si + 6]
        add si, 8
        loop .list
.listed:
        mov word [moves], 0
        mov word [n_events], 0
        sti
        jmp end_line

; Called far by the driver: AX the events, BX the buttons, CX, DX the
; position.
event_routine:
        cmp ax, 0x0001
        jne .button
        inc word [cs:moves]
        retf
.button:
        push di
        mov di, [cs:n_events]
        cmp di, 6
        jae .full
        shl di, 3
        mov [cs:event_table + di], ax
        mov [cs:event_table + di + 2], bx
        mov [cs:event_table + di + 4], cx
        mov [cs:event_table + di + 6], dx
.full:  inc word [cs:n_events]
        pop di
        retf

ps2_on: mov ax, 0x000c                  ; no event routine
        xor cx, cx
        int 0x33
        mov word [ps2_calls], 0
        push cs
        pop es
        mov bx, ps2_callback
        mov ax, 0xc207
        int 0x15
        mov ax, 0xc200
        mov bh, 1
        int 0x15
        sbb bx, bx
        NAME "ps2on"
        mov al, ah
        xor ah, ah
        call put_hex
        HEX bx
        jmp end_line

ps2_report:
        NAME "ps2"
        cli
        HEX [ps2_calls]
        HEX [ps2_words]
        HEX [ps2_words + 2]
        HEX [ps2_words + 4]
        sti
        call end_line
        mov ax, 0xc200
        xor bh, bh
        int 0x15
        xor bx, bx
        mov es, bx
        mov ax, 0xc207
        int 0x15
        ret

; Called far with status, x, y and 0 pushed in that order.
ps2_callback:
        push bp
        mov bp, sp
        push ax
        inc word [cs:ps2_calls]
        mov ax, [bp + 12]
        mov [cs:ps2_words], ax
        mov ax, [bp + 10]
        mov [cs:ps2_words + 2], ax
        mov ax, [bp + 8]
        mov [cs:ps2_words + 4], ax
        pop ax
        pop bp
        retf

; ---------------------------------------------------------------- memory

memory_managers:
        NAME "ems"
        mov ah, 0x40
        int 0x67
        mov al, ah
        xor ah, ah
        call put_hex
        mov ah, 0x41
        int 0x67
        HEX bx
        mov ah, 0x42
        int 0x67
        HEX bx
        HEX dx
        mov ah, 0x46
        int 0x67
        xor ah, ah
        call put_hex
        mov ax, 0xde00
        int 0x67
        mov al, ah
        xor ah, ah
        call put_hex
        mov ax, 0xde00                  ; with the detection registers
        xor cx, cx
        mov di, 0x0012
        int 0x67
        mov al, ah
        xor ah, ah
        call put_hex
        HEX bx
        mov ax, 0x3d00
        mov dx, ems_name
        int 0x21
        sbb cx, cx
        HEX cx
        jc .no_device
        mov bx, ax
        mov ah, 0x3e
        int 0x21
.no_device:
        call end_line
        NAME "xms"
        mov ax, 0x4300
        int 0x2f
        xor ah, ah
        call put_hex
        mov ax, 0x4310
        int 0x2f
        mov [xms_entry], bx
        mov [xms_entry + 2], es
        mov ah, 0x00
        call far [xms_entry]
        call put_hex
        HEX bx
        HEX dx
        mov ah, 0x08
        call far [xms_entry]
        call put_hex
        HEX dx
        mov ah, 0x10
        mov dx, 0xffff
        call far [xms_entry]
        call put_hex
        xor bh, bh
        HEX bx
        HEX dx
        call end_line
        NAME "bios"
        int 0x11
        call put_hex
        int 0x12
        call put_hex
        mov ah, 0x88
        int 0x15
        sbb bx, bx
        call put_hex
        HEX bx
        mov al, 0x31
        out 0x70, al
        in al, 0x71
        mov ah, al
        mov al, 0x30
        out 0x70, al
        in al, 0x71
        call put_hex
        mov al, 0x14
        out 0x70, al
        in al, 0x71
        xor ah, ah
        call put_hex
        jmp end_line

; ---------------------------------------------------------------- clock

clock:  mov ah, 0x00
        int 0x1a
        mov [clock_vals], cx
        mov [clock_vals + 2], dx
        xor ah, ah
        mov [clock_vals + 4], ax
        mov ah, 0x2a
        int 0x21
        mov [clock_vals + 6], cx
        mov [clock_vals + 8], dx
        mov ah, 0x2c
        int 0x21
        mov [clock_vals + 10], cx
        mov [clock_vals + 12], dx

        ; Ticks over RTC_SPAN periodic interrupts of the guest's own hook.
        xor ax, ax
        mov es, ax
        cli
        mov ax, [es:0x70 * 4]
        mov [old70], ax
        mov ax, [es:0x70 * 4 + 2]
        mov [old70 + 2], ax
        mov word [es:0x70 * 4], rtc_hook
        mov [es:0x70 * 4 + 2], cs
        mov word [rtc_count], 0
        mov al, 0x0a
        out 0x70, al
        mov al, 0x26                    ; 1024 Hz
        out 0x71, al
        mov al, 0x0b
        out 0x70, al
        in al, 0x71
        mov [saved_b], al
        or al, 0x40
        mov ah, al
        mov al, 0x0b
        out 0x70, al
        mov al, ah
        out 0x71, al
        in al, 0xa1
        mov [saved_a1], al
        and al, 0xfe
        out 0xa1, al
        in al, 0x21
        and al, 0xfa                    ; IRQ 0 and the cascade
        out 0x21, al
        sti
.rtc:   hlt
        cmp word [rtc_count], RTC_SPAN + 1
        jb .rtc
        cli
        mov al, 0x0b
        out 0x70, al
        mov al, [saved_b]
        out 0x71, al
        mov al, [saved_a1]
        out 0xa1, al
        mov ax, [old70]
        mov [es:0x70 * 4], ax
        mov ax, [old70 + 2]
        mov [es:0x70 * 4 + 2], ax
        sti

        ; Midnight: two ticks before it, then wait for the flag.
        mov ah, 0x01
        mov cx, 0x0018
        mov dx, 0x00ae
        int 0x1a
.night: hlt
        cmp byte [es:0x470], 0
        je .night
        mov al, [es:0x470]
        xor ah, ah
        mov [night_vals], ax
        mov ax, [es:0x46e]
        mov [night_vals + 2], ax
        mov ax, [es:0x46c]
        mov [night_vals + 4], ax
        mov ah, 0x2a
        int 0x21
        mov [night_vals + 6], cx
        mov [night_vals + 8], dx
        mov ah, 0x00
        int 0x1a
        xor ah, ah
        mov [night_vals + 10], ax

        NAME "clock"
        mov si, clock_vals
        mov cx, 7
        call put_words
        call end_line
        NAME "rtc"
        mov ax, [rtc_last]
        sub ax, [rtc_first]
        call put_hex
        call end_line
        NAME "midnight"
        mov si, night_vals
        mov cx, 6
        call put_words
        jmp end_line

rtc_hook:
        push ax
        push ds
        mov al, 0x0c                    ; acknowledge
        out 0x70, al
        in al, 0x71
        xor ax, ax
        mov ds, ax
        inc word [cs:rtc_count]
        cmp word [cs:rtc_count], 1
        jne .last
        mov ax, [0x46c]
        mov [cs:rtc_first], ax
.last:  cmp word [cs:rtc_count], RTC_SPAN + 1
        jne .eoi
        mov ax, [0x46c]
        mov [cs:rtc_last], ax
.eoi:   mov al, 0x20
        out 0xa0, al
        out 0x20, al
        pop ds
        pop ax
        iret

; ---------------------------------------------------------------- output

; CX words from DS:SI.
put_words:
        lodsw
        call put_hex
        loop put_words
        ret

; The line being built: put_str adds DS:SI up to its zero and a space,
; put_hex adds AX as four hex digits and a space, end_line writes it with
; CR LF.
put_str:
        push ax
        push di
        mov di, [line_length]
.next:  lodsb
        or al, al
        jz .done
        mov [line + di], al
        inc di
        jmp .next
.done:  mov byte [line + di], ' '
        inc di
        mov [line_length], di
        pop di
        pop ax
        ret

put_hex:
        push ax
        push bx
        push cx
        push di
        mov di, [line_length]
        mov bx, ax
        mov cx, 4
.digit: rol bx, 4
        mov al, bl
        and al, 0x0f
        add al, '0'
        cmp al, '9'
        jbe .put
        add al, 'A' - '9' - 1
.put:   mov [line + di], al
        inc di
        loop .digit
        mov byte [line + di], ' '
        inc di
        mov [line_length], di
        pop di
        pop cx
        pop bx
        pop ax
        ret

end_line:
        push ax
        push bx
        push cx
        push dx
        push di
        mov di, [line_length]
        dec di                          ; no space at the end
        mov word [line + di], 0x0a0d
        add di, 2
        mov ah, 0x40
        mov bx, [handle]
        mov cx, di
        mov dx, line
        int 0x21
        mov word [line_length], 0
        pop di
        pop dx
        pop cx
        pop bx
        pop ax
        ret
