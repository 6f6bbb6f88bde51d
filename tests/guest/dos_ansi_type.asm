; Copies ANSI.TXT from the current directory to standard output (the
; console, with its escape sequences) in 512-byte pieces, then waits, so
; that the screen stays as the text left it. Return code 1 when the file
; does not open.
        org 0x100
        mov dx, name
        mov ax, 0x3d00
        int 0x21
        jc .missing
        mov [handle], ax
.copy:  mov bx, [handle]
        mov dx, buffer
        mov cx, 512
        mov ah, 0x3f
        int 0x21
        jc .done
        test ax, ax
        jz .done
        mov cx, ax
        mov bx, 1
        mov dx, buffer
        mov ah, 0x40
        int 0x21
        jmp .copy
.done:  mov bx, [handle]
        mov ah, 0x3e
        int 0x21
.wait:  sti
        hlt
        jmp .wait
.missing:
        mov ax, 0x4c01
        int 0x21
name:   db 'ANSI.TXT', 0
handle: dw 0
buffer:
