; The mouse driver's two delivery paths with host input.
; The test presses the left button at 5 ms, releases it and moves right
; by 20 and up by 5 mickeys at 40 ms.
;   1  INT 33h AX=0000h resets the driver
;   2  the event routine (mask: left press) is called once with AX=0002h,
;      BX=0001h and the position
;   3  INT 15h AX=C207h and C200h BH=1 enable the PS/2 callback
;   4  the callback gets status, x and y words and a zero
%include "check.inc"

called: dw 0
ev_ax:  dw 0
ev_bx:  dw 0
ev_cx:  dw 0
ev_dx:  dw 0
ps2_called: dw 0
ps2_words: times 4 dw 0

start:  xor ax, ax
        mov es, ax
        cli
        in al, 0x21
        and al, ~0x05                   ; IRQ 0 and the cascade
        out 0x21, al
        sti

        CASE 1
        xor ax, ax
        int 0x33
        EXPECT ax, 0xffff

        CASE 2
        push cs
        pop es
        mov ax, 0x000c
        mov cx, 0x0002
        mov dx, routine
        int 0x33
.wait:  cmp word [called], 0
        je .wait
        mov ax, [ev_ax]
        EXPECT ax, 0x0002
        mov ax, [ev_bx]
        EXPECT ax, 0x0001
        mov ax, [ev_cx]
        EXPECT ax, 320
        mov ax, [ev_dx]
        EXPECT ax, 96                   ; 100 in 8-pixel rows

        CASE 3
        mov ax, 0x000c                  ; no event routine any more
        xor cx, cx
        int 0x33
        push cs
        pop es
        mov bx, ps2_callback
        mov ax, 0xc207
        int 0x15
        FLAGS
        EXPECT_FLAGS F_CF, 0
        mov ax, 0xc200
        mov bh, 1
        int 0x15
        FLAGS
        EXPECT_FLAGS F_CF, 0
        EXPECT ah, 0

        CASE 4
.wait2: cmp word [ps2_called], 0
        je .wait2
        mov ax, [ps2_words]             ; status
        and ax, 0x00ff
        EXPECT ax, 0x08                 ; no button, no sign: right and up
        mov ax, [ps2_words + 2]
        EXPECT ax, 20
        mov ax, [ps2_words + 4]
        EXPECT ax, 6                    ; 100 - 94 (the position truncates)
        mov ax, [ps2_words + 6]
        EXPECT ax, 0
        END_CASES

routine:
        inc word [cs:called]
        mov [cs:ev_ax], ax
        mov [cs:ev_bx], bx
        mov [cs:ev_cx], cx
        mov [cs:ev_dx], dx
        retf

; Called far with status, x, y and 0 pushed in that order.
ps2_callback:
        push bp
        mov bp, sp
        cmp word [cs:ps2_called], 0
        jne .done
        mov ax, [bp + 12]
        mov [cs:ps2_words], ax
        mov ax, [bp + 10]
        mov [cs:ps2_words + 2], ax
        mov ax, [bp + 8]
        mov [cs:ps2_words + 4], ax
        mov ax, [bp + 6]
        mov [cs:ps2_words + 6], ax
        inc word [cs:ps2_called]
.done:  pop bp
        retf
