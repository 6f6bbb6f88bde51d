; A .COM program for the CPU benchmarks: sets mode 13h and draws every
; pixel of the screen one byte at a time, again and again, each pass one
; colour further along.
org 100h
        mov ax, 0x0013
        int 0x10
        mov ax, 0xa000
        mov es, ax
        xor bl, bl
.frame: xor di, di
        mov cx, 64000
        mov al, bl
.pixel: mov [es:di], al
        inc al
        inc di
        loop .pixel
        inc bl
        jmp .frame
