; Keyboard reader on IRQ 1: the interrupt handler stores every byte it reads
; from port 60h and ends the interrupt; the program waits with interrupts
; on until the byte at offset 2 is set, then stops with callback 1.
; Loaded at 1000h:0000h with DS = CS; the word at offset 4 counts the
; bytes, which follow from offset 6 (64 at most, then the store wraps).
%include "realmode.inc"
        bits 16
        org 0
        jmp short start
done:   db 0
        db 0
count:  dw 0
buf:    times 64 db 0

start:  xor ax, ax
        mov es, ax
        cli
        SET_VECTOR 9, irq1
        in al, 0x21
        and al, ~0x02                   ; IRQ 1 unmasked
        out 0x21, al
        sti
.wait:  cmp byte [done], 0
        je .wait
        STOP 1

irq1:   push ax
        push bx
        in al, 0x60
        mov bx, [cs:count]
        and bx, 63
        mov [cs:buf + bx], al
        inc word [cs:count]
        mov al, 0x20
        out 0x20, al
        pop bx
        pop ax
        iret
