; A DOS filter for the shell's pipes, reading standard input to its end:
;   FILTER U     writes it upper-cased to standard output
;   FILTER K c   writes the lines that hold the character c (as FIND does)
; Ends with code 0, or 1 for a command line it does not know.
        bits 16
        org 0x100

start:  cld
        mov si, 0x81
        call skip_blanks
        lodsb
        and al, 0xdf
        mov [mode], al
        call skip_blanks
        lodsb
        mov [key], al
        cmp byte [mode], 'U'
        je .next
        cmp byte [mode], 'K'
        je .next
        mov ax, 0x4c01
        int 0x21

.next:  mov ah, 0x3f                    ; one byte of standard input
        xor bx, bx
        mov cx, 1
        mov dx, byte_in
        int 0x21
        jc .end
        test ax, ax
        jz .end
        mov al, [byte_in]
        cmp byte [mode], 'U'
        jne .keep
        cmp al, 'a'
        jb .out
        cmp al, 'z'
        ja .out
        sub al, 0x20
.out:   mov [byte_in], al
        mov dx, byte_in
        mov cx, 1
        call write
        jmp .next
.keep:  mov di, [line_len]              ; collect the line
        cmp di, LINE_MAX
        jae .full
        mov [line + di], al
        inc word [line_len]
.full:  cmp al, [key]
        jne .not_key
        mov byte [found], 1
.not_key:
        cmp al, 10
        jne .next
        call flush_line
        jmp .next

.end:   cmp byte [mode], 'K'
        jne .exit
        call flush_line
.exit:  mov ax, 0x4c00
        int 0x21

; Writes the collected line when it holds the key, and starts a new one.
flush_line:
        cmp byte [found], 0
        je .drop
        mov dx, line
        mov cx, [line_len]
        call write
.drop:  mov word [line_len], 0
        mov byte [found], 0
        ret

; Writes CX bytes at DX to standard output.
write:  mov ah, 0x40
        mov bx, 1
        int 0x21
        ret

skip_blanks:
        cmp byte [si], ' '
        jne .done
        inc si
        jmp skip_blanks
.done:  ret

LINE_MAX equ 200
mode:     db 0
key:      db 0
found:    db 0
byte_in:  db 0
line_len: dw 0
line:     times LINE_MAX db 0
