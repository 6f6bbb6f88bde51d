; Keyboard reader: polls port 64h and stores every byte read from port 60h.
; Loaded at 1000h:0000h with DS = CS; the word at offset 2 counts the bytes,
; which follow from offset 4 (64 at most, then the count wraps the store).
        bits 16
        org 0
        jmp short start
count:  dw 0
buf:    times 64 db 0
start:
        in al, 0x64
        test al, 1
        jz start
        in al, 0x60
        mov bx, [count]
        and bx, 63
        mov [buf + bx], al
        inc word [count]
        jmp start
