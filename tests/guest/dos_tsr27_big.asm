; INT 27h asking to keep more than its block can grow to: its block is cut
; to 20h paragraphs with a block of its own behind it, so the resize fails.
; DOS still ends it as resident; return code 99 when INT 27h came back.
        bits 16
        org 0x100
        mov bx, 0x20
        mov ah, 0x4a
        int 0x21
        mov bx, 0x10
        mov ah, 0x48
        int 0x21
        mov dx, 0xfff0
        int 0x27
        mov ax, 0x4c63
        int 0x21
