; Stays resident with INT 27h, keeping its PSP and code.
        bits 16
        org 0x100
        mov dx, resident_end
        int 0x27
resident_end:
