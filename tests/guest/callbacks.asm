; Callbacks on the main loop. INT 21h reaches a native handler (installed
; by the test) that serves AH: 0 clears and 1 sets the carry the stub's
; IRET hands back, 2 runs INT 10h (this program's handler, which calls
; INT 21h once more) from native code, 3 runs the far routine at CX:DX,
; 4 raises IRQ 3 and idles. At the end the program hooks INT 21h itself.
%include "check.inc"

start:  xor ax, ax
        mov es, ax
        cli
        SET_VECTOR 0x10, int10_handler
        SET_VECTOR 0x0b, irq3_handler
        mov al, 0xf7                    ; IRQ 3 unmasked, the others masked
        out 0x21, al

        CASE 1                          ; the handler sets the carry
        clc
        mov ah, 1
        int 0x21
        jnc fail

        CASE 2                          ; and clears it
        stc
        mov ah, 0
        int 0x21
        jc fail

        CASE 3                          ; INT 10h run from native code
        xor bx, bx
        mov ah, 2
        int 0x21
        EXPECT bx, 0x1010
        mov ax, [int10_carry]           ; its nested INT 21h saw the carry
        EXPECT ax, 1

        CASE 4                          ; a far routine run from native code
        mov cx, cs
        mov dx, far_routine
        xor si, si
        mov bp, sp
        mov ah, 3
        int 0x21
        EXPECT si, 0x3333
        EXPECT sp, bp

        CASE 5                          ; idling lets the pending IRQ 3 in
        cli
        mov ah, 4
        int 0x21
        mov ax, [irq3_count]
        EXPECT ax, 1
        pushf                           ; and IF is clear again
        pop ax
        and ax, 0x200
        EXPECT ax, 0

        CASE 6                          ; the program takes INT 21h over
        SET_VECTOR 0x21, own_int21

        END_CASES

int10_handler:
        push ax
        clc
        mov ah, 1
        int 0x21
        jnc .done
        mov word [cs:int10_carry], 1
.done:  pop ax
        mov bx, 0x1010
        iret

far_routine:
        mov si, 0x3333
        retf

irq3_handler:
        push ax
        inc word [cs:irq3_count]
        mov al, 0x20
        out 0x20, al
        pop ax
        iret

own_int21:
        mov di, 0x2121
        iret

int10_carry: dw 0
irq3_count:  dw 0
