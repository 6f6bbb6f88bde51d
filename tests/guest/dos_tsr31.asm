; Stays resident with INT 21h AH=31h (return code 5) in 20h paragraphs.
        bits 16
        org 0x100
        mov dx, 0x20
        mov ax, 0x3105
        int 0x21
