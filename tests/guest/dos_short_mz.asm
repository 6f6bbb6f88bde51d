; Ten bytes that begin with "MZ" but hold no EXE header: DOS runs them as a
; .COM program (DEC BP, POP DX, then exit with return code 7).
        bits 16
        org 0x100
        db 'MZ'
        mov ax, 0x4c07
        int 0x21
        nop
        nop
        nop
