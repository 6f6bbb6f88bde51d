; Reads the mouse through INT 33h while the test moves and clicks the
; host mouse: waits for the left button, keeps the position it sees then,
; waits for the release and reads the motion counters. Results from
; offset 0Ch: x, y, buttons, mickeys x, mickeys y.
%include "check.inc"

pos_x:  dw 0
pos_y:  dw 0
buttons: dw 0
mick_x: dw 0
mick_y: dw 0

start:  cli
        in al, 0x21
        and al, ~0x01                   ; IRQ 0
        out 0x21, al
        sti
        xor ax, ax
        int 0x33
.down:  mov ax, 3
        int 0x33
        test bx, 1
        jz .down
        mov [pos_x], cx
        mov [pos_y], dx
        mov [buttons], bx
.up:    mov ax, 3
        int 0x33
        test bx, 1
        jnz .up
        mov ax, 0x0b
        int 0x33
        mov [mick_x], cx
        mov [mick_y], dx
        STOP 1
