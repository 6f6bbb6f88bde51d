; Echoes what the BIOS reports to a program run as content: the power-on
; tick, date, equipment word and memory sizes, the memory managers, INT 16h
; key words and shift states, INT 33h positions, motion counters, buttons
; and event routine calls in text mode 03h and in modes 13h and 12h, the
; PS/2 callback, and the tick over an RTC wait and over midnight. Each
; value goes as a "name=hex ..." line into INPUT.TXT in the current
; directory. The host's input drives it: between phases the program waits
; for a key ("sync"), so the test moves the mouse before that key. While
; it waits for the key that ends Pause it counts its loops in the word at
; 0000:04F0h.
        bits 16
        org 0x100

%macro NAME 1
        jmp %%over
%%text: db %1, '=', 0
%%over: push ax
        push si
        mov si, %%text
        call put_str
        pop si
        pop ax
%endmacro

%macro HEX 1
        push ax
        mov ax, %1
        call put_hex
        pop ax
%endmacro

start:  mov ah, 0x3c
        xor cx, cx
        mov dx, file_name
        int 0x21
        jnc .opened
        mov ax, 0x4c01
        int 0x21
.opened:
        mov [handle], ax

        ; Power-on state: the tick count and the date.
        mov ah, 0x00
        int 0x1a
        NAME "tick"
        HEX cx
        HEX dx
        call end_line
        mov ah, 0x2a
        int 0x21
        NAME "date"
        HEX cx
        mov al, dh
        mov ah, dl
        HEX ax
        call end_line

        ; The equipment word, the base and extended memory sizes (INT 15h
        ; AH=88h, then CMOS 30h/31h).
        int 0x11
        NAME "memory"
        HEX ax
        int 0x12
        HEX ax
        mov ah, 0x88
        int 0x15
        HEX ax
        mov al, 0x31
        out 0x70, al
        in al, 0x71
        mov ah, al
        mov al, 0x30
        out 0x70, al
        in al, 0x71
        HEX ax
        call end_line

        ; The memory managers: EMS status, version, pages free and in all,
        ; the EMMXXXX0 device, VCPI; XMS through INT 2Fh and its entry:
        ; version, free memory, the largest UMB.
        mov ah, 0x40
        int 0x67
        NAME "ems"
        HEX ax
        mov ah, 0x46
        int 0x67
        HEX ax
        mov ah, 0x42
        int 0x67
        HEX bx
        HEX dx
        mov ax, 0x3d00
        mov dx, ems_device
        int 0x21
        sbb cx, cx                      ; FFFFh when it did not open
        HEX cx
        jc .no_device
        mov bx, ax
        mov ah, 0x3e
        int 0x21
.no_device:
        mov ax, 0xde00                  ; with the detection registers
        xor cx, cx
        mov di, 0x0012
        int 0x67
        HEX ax
        HEX bx
        call end_line
        mov ax, 0x4300
        int 0x2f
        NAME "xms"
        HEX ax
        mov ax, 0x4310
        int 0x2f
        mov [xms_entry], bx
        mov [xms_entry + 2], es
        mov ah, 0x00
        call far [xms_entry]
        HEX ax
        mov ah, 0x08
        call far [xms_entry]
        HEX ax
        HEX dx
        mov ah, 0x10
        mov dx, 0xffff
        call far [xms_entry]
        HEX ax
        xor bh, bh
        HEX bx
        HEX dx
        call end_line

        ; Keys: words from AH=10h or 00h with the AH=12h states after each.
        NAME "k1"                       ; Shift+A
        call key10
        NAME "k2"                       ; Caps Lock held, Shift+A
        call key10
        NAME "k3"                       ; Caps Lock held, a
        call key10
        NAME "k4"                       ; grey Enter
        call key10
        NAME "k5"
        call key00
        NAME "k6"                       ; grey up arrow
        call key10
        NAME "k7"
        call key00
        NAME "k8"                       ; Alt + keypad 6, 5
        call key10
        NAME "k9"                       ; Alt + keypad 2, 5, 6 (nothing), then z
        call key10

        ; Pause: count loops until a key is there.
        xor ax, ax
        mov es, ax
        mov word [es:0x4f0], 0
.spin:  inc word [es:0x4f0]
        mov ah, 0x11
        int 0x16
        jz .spin
        NAME "k10"                      ; q, with the Caps Lock that ended Pause
        call key10

        ; The mouse in text mode 03h, over a line of text.
        mov ax, 0x0003
        int 0x10
        mov ah, 0x01                    ; no blinking hardware cursor
        mov cx, 0x2000
        int 0x10
        mov ax, 0xb800
        mov es, ax
        mov di, (12 * 80 + 36) * 2
        call put_screen_text
        mov di, (13 * 80 + 36) * 2
        call put_screen_text
        xor ax, ax
        int 0x33
        NAME "m0"                       ; installed, buttons
        HEX ax
        HEX bx
        call end_line
        push cs
        pop es
        mov ax, 0x000c                  ; left and right presses and releases
        mov cx, 0x001e
        mov dx, event_routine
        int 0x33
        mov ax, 0x0003
        int 0x33
        NAME "m1"                       ; after the reset
        call put_position
        mov ax, 0x000b
        int 0x33
        call sync                       ; the text, no cursor
        mov ax, 0x0001
        int 0x33
        call sync                       ; the cursor at the centre; then a move
        NAME "m2"
        mov ax, 0x0003
        int 0x33
        call put_position
        mov ax, 0x000b
        int 0x33
        NAME "m3"                       ; motion counters
        HEX cx
        HEX dx
        call end_line
        call sync                       ; after a move far down and right
        NAME "m4"
        mov ax, 0x0003
        int 0x33
        call put_position
        call sync                       ; after a move far up and left
        NAME "m5"
        mov ax, 0x0003
        int 0x33
        call put_position
        call sync                       ; after a left and a right click
        NAME "m6"                       ; left presses, then releases
        mov ax, 0x0005
        xor bx, bx
        int 0x33
        HEX bx
        mov ax, 0x0006
        xor bx, bx
        int 0x33
        HEX bx
        mov ax, 0x0005                  ; right presses
        mov bx, 1
        int 0x33
        HEX bx
        call end_line
        NAME "e"                        ; event routine calls: count, then AX BX each
        HEX [events]
        mov si, event_table
        mov cx, [events]
        cmp cx, 8
        jbe .list
        mov cx, 8
.list:  jcxz .listed
        HEX [si]
        HEX [si + 2]
        add si, 4
        loop .list
.listed:
        call end_line
        mov ax, 0x0002                  ; hide
        int 0x33

        ; Mode 13h over bands of colour.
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
        xor ax, ax
        int 0x33
        NAME "g0"
        mov ax, 0x0003
        int 0x33
        call put_position
        call sync                       ; the bands, no cursor
        mov ax, 0x0001
        int 0x33
        NAME "gp"                       ; a pixel of the cursor over the bands
        call put_pixel
        call sync                       ; the cursor at the centre; then far down and right
        NAME "g1"
        mov ax, 0x0003
        int 0x33
        call put_position
        NAME "gq"                       ; the same pixel with the cursor gone
        call put_pixel
        call sync                       ; after a move far up and left
        NAME "g2"
        mov ax, 0x0003
        int 0x33
        call put_position

        ; Mode 12h.
        mov ax, 0x0012
        int 0x10
        xor ax, ax
        int 0x33
        NAME "h0"
        mov ax, 0x0003
        int 0x33
        call put_position
        call sync                       ; after a move far down and right
        NAME "h1"
        mov ax, 0x0003
        int 0x33
        call put_position

        ; The PS/2 interface of INT 15h AH=C2h with a callback.
        push cs
        pop es
        mov bx, ps2_callback
        mov ax, 0xc207
        int 0x15
        mov ax, 0xc200
        mov bh, 1
        int 0x15
        NAME "ps2on"
        HEX ax
        call end_line
        call sync                       ; after two moves
        NAME "ps2"                      ; calls; the last one's status, x, y
        HEX [ps2_calls]
        HEX [ps2_words]
        HEX [ps2_words + 2]
        HEX [ps2_words + 4]
        call end_line
        mov ax, 0xc200
        xor bh, bh
        int 0x15
        xor bx, bx
        mov es, bx
        mov ax, 0xc207
        int 0x15
        mov ax, 0x0003
        int 0x10

        ; The tick over a one-second RTC wait, then over midnight.
        mov ah, 0x00
        int 0x1a
        mov [tick_low], dx
        mov [tick_high], cx
        mov ah, 0x86
        mov cx, 0x000f                  ; 1,000,000 us
        mov dx, 0x4240
        int 0x15
        sbb bx, bx                      ; FFFFh when the wait failed
        mov ah, 0x00
        int 0x1a
        sub dx, [tick_low]
        NAME "second"
        HEX bx
        HEX dx
        call end_line
        mov ah, 0x01
        mov cx, 0x0018                  ; the last tick before midnight
        mov dx, 0x00af
        int 0x1a
        mov ah, 0x86
        mov cx, 0x0001                  ; 110 ms: two ticks
        mov dx, 0xadb0
        int 0x15
        mov ah, 0x00
        int 0x1a
        xor ah, ah
        NAME "midnight"
        HEX ax
        HEX cx
        HEX dx
        call end_line

        mov ah, 0x3e
        mov bx, [handle]
        int 0x21
        mov ax, 0x4c00
        int 0x21

; A key through INT 16h AH=10h (key10) or 00h (key00), then AH=12h: the
; word and the states end the line.
key10:  mov ah, 0x10
        jmp key_line
key00:  mov ah, 0x00
key_line:
        int 0x16
        call put_hex
        mov ah, 0x12
        int 0x16
        call put_hex
        jmp end_line

; The colour of pixel (161, 101) through INT 10h AH=0Dh.
put_pixel:
        mov ah, 0x0d
        xor bh, bh
        mov cx, 161
        mov dx, 101
        int 0x10
        xor ah, ah
        HEX ax
        jmp end_line

sync:   mov ah, 0x00
        int 0x16
        ret

; INT 33h AX=0003h results: buttons, x, y.
put_position:
        HEX bx
        HEX cx
        HEX dx
        jmp end_line

; Writes the test line at ES:DI, grey on blue.
put_screen_text:
        mov si, screen_text
        mov ah, 0x17
.next:  lodsb
        or al, al
        jz .done
        stosw
        jmp .next
.done:  ret

; Called far by the mouse driver: AX the events, BX the buttons.
event_routine:
        push di
        mov di, [cs:events]
        cmp di, 8
        jae .full
        shl di, 2
        mov [cs:event_table + di], ax
        mov [cs:event_table + di + 2], bx
.full:  inc word [cs:events]
        pop di
        retf

; Called far by the PS/2 BIOS with status, x, y and 0 pushed in that order.
ps2_callback:
        push bp
        mov bp, sp
        push ax
        mov ax, [bp + 12]
        mov [cs:ps2_words], ax
        mov ax, [bp + 10]
        mov [cs:ps2_words + 2], ax
        mov ax, [bp + 8]
        mov [cs:ps2_words + 4], ax
        inc word [cs:ps2_calls]
        pop ax
        pop bp
        retf

; The line being built: put_str adds DS:SI up to its zero, put_hex adds
; AX as four hex digits and a space, end_line writes it with CR LF.
put_str:
        push di
        mov di, [line_length]
.next:  lodsb
        or al, al
        jz .done
        mov [line + di], al
        inc di
        jmp .next
.done:  mov [line_length], di
        pop di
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

file_name: db 'INPUT.TXT', 0
ems_device: db 'EMMXXXX0', 0
xms_entry: dd 0
screen_text: db 'UNDER THE MOUSE CURSOR', 0
handle: dw 0
tick_low: dw 0
tick_high: dw 0
events: dw 0
ps2_calls: dw 0
ps2_words: times 3 dw 0
event_table: times 16 dw 0
line_length: dw 0
line:   times 128 db 0
