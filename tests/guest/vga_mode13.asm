; Mode 13h through the VGA ports as a program sets it without the BIOS, a
; palette through the DAC, the screen filled with STOSB and REP STOSD, then
; two vertical retraces waited for through input status 1. Stops with
; callback 1.
%include "realmode.inc"
        bits 16
        org 0
        jmp near start

misc:   db 0x63
seq:    db 0x03, 0x01, 0x0f, 0x00, 0x0e
crtc:   db 0x5f, 0x4f, 0x50, 0x82, 0x54, 0x80, 0xbf, 0x1f, 0x00, 0x41, 0x00, 0x00, 0x00
        db 0x00, 0x00, 0x00, 0x9c, 0x8e, 0x8f, 0x28, 0x40, 0x96, 0xb9, 0xa3, 0xff
gfx:    db 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0f, 0xff
attr:   db 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f
        db 0x41, 0x00, 0x0f, 0x00, 0x00

; OUT_TABLE port, table, count: index/data pairs as word OUTs
%macro OUT_TABLE 3
        mov dx, %1
        mov si, %2
        mov cx, %3
        xor bl, bl
%%next: mov al, bl
        mov ah, [si]
        out dx, ax
        inc si
        inc bl
        loop %%next
%endmacro

start:
        mov dx, 0x3c2
        mov al, [misc]
        out dx, al
        OUT_TABLE 0x3c4, seq, 5
        mov dx, 0x3d4
        mov ax, 0x0e11                  ; unprotect CRTC 00h-07h
        out dx, ax
        OUT_TABLE 0x3d4, crtc, 25
        OUT_TABLE 0x3ce, gfx, 9
        mov dx, 0x3da
        in al, dx                       ; attribute flip-flop to index
        mov dx, 0x3c0
        mov si, attr
        xor bl, bl
.attr:  mov al, bl
        out dx, al
        mov al, [si]
        out dx, al
        inc si
        inc bl
        cmp bl, 21
        jb .attr
        mov al, 0x20                    ; the display owns the palette again
        out dx, al

        ; DAC entry i: red i/4, green (255 - i)/4, blue 3i mod 64
        mov dx, 0x3c8
        xor al, al
        out dx, al
        inc dx
        xor bx, bx
.dac:   mov al, bl
        shr al, 2
        out dx, al
        mov al, 255
        sub al, bl
        shr al, 2
        out dx, al
        mov al, bl
        mov ah, 3
        mul ah
        and al, 63
        out dx, al
        inc bx
        cmp bx, 256
        jb .dac

        ; rows 0-189: pixel (x, y) = x + y
        mov ax, 0xa000
        mov es, ax
        xor di, di
        xor dx, dx                      ; y
.row:   mov cx, 320
        mov al, dl
.pixel: stosb
        inc al
        loop .pixel
        inc dx
        cmp dx, 190
        jb .row
        ; rows 190-199: colour 3Fh, as dwords
        mov eax, 0x3f3f3f3f
        mov cx, 10 * 320 / 4
        rep stosd

        ; two retraces: wait for bit 3 set, then clear
        mov dx, 0x3da
        mov bx, 2
.wait_on:  in al, dx
        test al, 8
        jz .wait_on
.wait_off: in al, dx
        test al, 8
        jnz .wait_off
        dec bx
        jnz .wait_on
        STOP 1
