; S3 engine commands sent back to back without waiting for the engine, as a
; careless or hostile program sends them: in VESA mode 101h, 64 rectangle
; fills of 1024x1024 pixels, fill n in colour n. The word at offset 3
; counts the fills written so far. At the end the program waits for the
; engine (9AE8h bit 9) and stops with callback 1 (2: no mode 101h).
%include "realmode.inc"
        bits 16
        org 0
        cpu 386
        jmp near start
count:  dw 0

start:  mov ax, 0x4f02
        mov bx, 0x0101
        int 0x10
        cmp ax, 0x004f
        jne failed
        mov dx, 0xbae8                  ; foreground mix: the colour
        mov ax, 0x0027
        out dx, ax
        mov dx, 0xbee8                  ; pixel control: the foreground mix
        mov ax, 0xa000
        out dx, ax
        mov cx, 64
.fill:  mov dx, 0xa6e8                  ; colour n
        mov ax, [cs:count]
        inc ax
        out dx, ax
        mov dx, 0x86e8                  ; from (0, 0)
        xor ax, ax
        out dx, ax
        mov dx, 0x82e8
        out dx, ax
        mov dx, 0x96e8                  ; 1024 x 1024
        mov ax, 1023
        out dx, ax
        mov dx, 0xbee8
        mov ax, 0x03ff
        out dx, ax
        mov dx, 0x9ae8
        mov ax, 0x40b1
        out dx, ax
        inc word [cs:count]
        loop .fill
        mov dx, 0x9ae8
.idle:  in ax, dx
        test ax, 0x0200
        jnz .idle
        STOP 1
failed: STOP 2
