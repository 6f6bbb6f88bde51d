; A DOS program that asks KEYB for the font of code page 437 through
; INT 2Fh AX=AD81h, as programs that switch code pages do: first owning
; all free memory (as every .COM starts), then with its memory cut to
; 4 KB. KEYB must be there (AX=AD80h). Each call must keep BX, CX, DX,
; SI, DI and BP. It prints "FULL CFc AXxxxx FREED CFc REGS OK" (or "REGS
; CHANGED") and ends with code 0, or prints "NO KEYB" and ends with code 1.
        bits 16
        org 0x100

start:  mov ax, 0xad80
        int 0x2f
        cmp al, 0xff
        jne no_keyb

        mov dx, msg_full
        call request
        ; All but the first 4 KB back to DOS, the stack moved into them.
        cli
        mov sp, 0x0ffe
        sti
        mov ah, 0x4a
        push cs
        pop es
        mov bx, 0x100
        int 0x21
        mov dx, msg_freed
        call request
        mov dx, msg_regs_ok
        cmp byte [changed], 0
        je .regs
        mov dx, msg_regs_changed
.regs:  mov ah, 9
        int 0x21
        mov ax, 0x4c00
        int 0x21

no_keyb:
        mov dx, msg_no_keyb
        mov ah, 9
        int 0x21
        mov ax, 0x4c01
        int 0x21

; Prints the text at DX, then AD81h for code page 437: "CFc", and "AXxxxx "
; when the carry is set.
request:
        mov ah, 9
        int 0x21
        mov ax, 0xad81
        mov bx, 437
        mov cx, 0x1111
        mov dx, 0x2222
        mov si, 0x3333
        mov di, 0x4444
        mov bp, 0x5555
        int 0x2f
        pushf
        cmp bx, 437
        jne .changed
        cmp cx, 0x1111
        jne .changed
        cmp dx, 0x2222
        jne .changed
        cmp si, 0x3333
        jne .changed
        cmp di, 0x4444
        jne .changed
        cmp bp, 0x5555
        je .kept
.changed:
        mov byte [changed], 1
.kept:  popf
        mov [result], ax
        mov dx, msg_cf0
        jnc .print
        mov dx, msg_cf1
.print: mov ah, 9
        int 0x21
        cmp dx, msg_cf0
        je .done
        mov dx, msg_ax
        mov ah, 9
        int 0x21
        mov ax, [result]
        mov cx, 4
        call print_hex
        mov dl, ' '
        mov ah, 2
        int 0x21
.done:  ret

%include "print.inc"

changed: db 0
result:  dw 0
msg_full:  db 'FULL $'
msg_freed: db 'FREED $'
msg_cf0:   db 'CF0 $'
msg_cf1:   db 'CF1 $'
msg_ax:    db 'AX$'
msg_regs_ok:      db 'REGS OK', 13, 10, '$'
msg_regs_changed: db 'REGS CHANGED', 13, 10, '$'
msg_no_keyb:      db 'NO KEYB', 13, 10, '$'
