; VESA mode 101h (640x480, 256 colours): every line filled through the
; 64 KB window at A000h, banks switched with AX=4F05h, in colour
; 32 + y x 9 / 20 of the default palette; a white frame with AH=0Ch and a
; caption by teletype over it.
%include "realmode.inc"
        bits 16
        org 0
        cpu 386
        mov ax, 0x4f02
        mov bx, 0x0101
        int 0x10
        cmp ax, 0x004f
        jne failed

        mov ax, 0xa000
        mov es, ax
        cld
        mov word [cs:bank], 0xffff
        xor ebp, ebp                    ; y
.line:  mov eax, ebp
        imul eax, eax, 640
        mov edi, eax
        shr eax, 16                     ; the line's bank
        call select_bank
        mov ax, bp                      ; colour 32 + y x 9 / 20
        mov cx, 9
        mul cx
        mov cx, 20
        div cx
        add al, 32
        mov cx, 640
        mov dx, di
        neg dx                          ; bytes left in the bank (0: all of it)
        jz .whole
        cmp dx, cx
        jae .whole
        mov cx, dx                      ; the line crosses into the next bank
        rep stosb
        mov cx, 640
        sub cx, dx
        push ax
        mov ax, [cs:bank]
        inc ax
        call select_bank
        pop ax
        xor di, di
.whole: rep stosb
        inc ebp
        cmp ebp, 480
        jb .line

        xor cx, cx                      ; the frame
.hline: mov ax, 0x0c0f
        xor bh, bh
        mov dx, 16
        int 0x10
        mov dx, 463
        int 0x10
        inc cx
        cmp cx, 640
        jb .hline
        xor dx, dx
.vline: mov ax, 0x0c0f
        xor bh, bh
        mov cx, 16
        int 0x10
        mov cx, 623
        int 0x10
        inc dx
        cmp dx, 480
        jb .vline

        mov ah, 0x02
        xor bh, bh
        mov dx, 0x0d18                  ; row 13, column 24
        int 0x10
        mov si, caption
.tty:   mov al, [cs:si]
        test al, al
        jz .done
        mov ah, 0x0e
        mov bl, 0x0f
        int 0x10
        inc si
        jmp .tty
.done:  STOP 1
failed: STOP 2

; Bank AX into window A, unless it is there already.
select_bank:
        cmp ax, [cs:bank]
        je .same
        mov [cs:bank], ax
        pusha
        mov dx, ax
        mov ax, 0x4f05
        xor bx, bx
        int 0x10
        popa
.same:  ret

bank:   dw 0
caption: db "VESA 640x480x256", 0
