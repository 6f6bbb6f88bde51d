; Mode 13h with a palette ramp: DAC 0-63 red, 64-127 green, 128-191 blue,
; 192-255 grey, loaded with AX=1012h; every pixel drawn with AH=0Ch in the
; colour of its column (x x 4 / 5); a caption by teletype.
%include "realmode.inc"
        bits 16
        org 0
        mov ax, 0x0013
        int 0x10

        push cs
        pop es
        mov di, table                   ; 256 entries of red, green, blue
        xor cx, cx
.entry: mov al, cl
        and al, 0x3f                    ; the level within the quarter
        mov ah, cl
        shr ah, 6                       ; the quarter
        xor bx, bx
        xor dx, dx
        cmp ah, 0
        jne .g
        mov bl, al                      ; red
        jmp .put
.g:     cmp ah, 1
        jne .b
        mov bh, al                      ; green
        jmp .put
.b:     cmp ah, 2
        jne .grey
        mov dl, al                      ; blue
        jmp .put
.grey:  mov bl, al
        mov bh, al
        mov dl, al
.put:   mov [es:di], bl
        mov [es:di + 1], bh
        mov [es:di + 2], dl
        add di, 3
        inc cx
        cmp cx, 256
        jb .entry
        mov ax, 0x1012
        xor bx, bx
        mov cx, 256
        mov dx, table
        int 0x10

        xor dx, dx                      ; y
.line:  xor cx, cx                      ; x
.pixel: mov ax, cx
        shl ax, 2
        push dx
        xor dx, dx
        mov bx, 5
        div bx                          ; x x 4 / 5
        pop dx
        mov ah, 0x0c
        xor bh, bh
        int 0x10
        inc cx
        cmp cx, 320
        jb .pixel
        inc dx
        cmp dx, 200
        jb .line

        mov ah, 0x02
        xor bh, bh
        mov dx, 0x0b0a                  ; row 11, column 10
        int 0x10
        mov si, caption
.tty:   mov al, [cs:si]
        test al, al
        jz .done
        mov ah, 0x0e
        mov bl, 0xff                    ; white in the grey ramp
        int 0x10
        inc si
        jmp .tty
.done:  STOP 1

caption: db "PALETTE RAMP", 0
table:  times 768 db 0
