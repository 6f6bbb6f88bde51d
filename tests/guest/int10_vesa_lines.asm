; A VESA mode given by the test in the word at 0000:04F0h: its mode
; information read with AX=4F01h, the mode set with AX=4F02h, then every
; line filled through the 64 KB window (banks by AX=4F05h) with one pixel
; value per line: colour 32 + y x 216 / height in 8-bit modes, a red ramp
; in 15- and 16-bit ones, red up and green down in 32-bit ones.
%include "realmode.inc"
        bits 16
        org 0
        cpu 386
        xor ax, ax
        mov es, ax
        mov cx, [es:0x4f0]
        mov [cs:mode], cx
        push cs
        pop es
        mov di, info
        mov ax, 0x4f01
        int 0x10
        cmp ax, 0x004f
        jne failed
        mov ax, 0x4f02
        mov bx, [cs:mode]
        int 0x10
        cmp ax, 0x004f
        jne failed

        mov ax, 0xa000
        mov es, ax
        cld
        mov word [cs:bank], 0xffff
        xor ebp, ebp                    ; y
.line:  movzx eax, word [cs:info + 0x10]
        imul eax, ebp                   ; the line's offset
        mov edi, eax
        shr eax, 16
        call select_bank
        call line_value                 ; EAX: the pixel
        movzx ecx, word [cs:info + 0x10]
        mov dx, di
        neg dx                          ; bytes left in the bank (0: all of it)
        jz .whole
        cmp dx, cx
        jae .whole
        push cx
        mov cx, dx
        call fill
        pop cx
        sub cx, dx
        push eax
        mov ax, [cs:bank]
        inc ax
        call select_bank
        pop eax
        xor di, di
.whole: call fill
        inc ebp
        cmp bp, [cs:info + 0x14]
        jb .line
        STOP 1
failed: STOP 2

; CX bytes of the pixel in EAX at ES:DI.
fill:   push cx
        cmp byte [cs:info + 0x19], 8
        je .b
        cmp byte [cs:info + 0x19], 32
        je .d
        shr cx, 1
        rep stosw
        pop cx
        ret
.d:     shr cx, 2
        rep stosd
        pop cx
        ret
.b:     rep stosb
        pop cx
        ret

; The pixel of line BP in EAX.
line_value:
        push edx
        push ecx
        movzx eax, bp
        cmp byte [cs:info + 0x19], 8
        jne .wide
        imul eax, eax, 216
        xor edx, edx
        movzx ecx, word [cs:info + 0x14]
        div ecx
        add al, 32
        jmp .done
.wide:  imul eax, eax, 255
        xor edx, edx
        movzx ecx, word [cs:info + 0x14]
        div ecx                         ; 0-254 down the screen
        cmp byte [cs:info + 0x19], 32
        je .xrgb
        shr eax, 3                      ; 5 bits of red
        mov cl, [cs:info + 0x20]        ; the red field's position
        shl eax, cl
        jmp .done
.xrgb:  mov edx, 255
        sub edx, eax
        shl eax, 16
        shl edx, 8
        or eax, edx
        or eax, 0x40
.done:  pop ecx
        pop edx
        ret

; Bank AX into window A, unless it is there already.
select_bank:
        cmp ax, [cs:bank]
        je .same
        mov [cs:bank], ax
        pushad
        mov dx, ax
        mov ax, 0x4f05
        xor bx, bx
        int 0x10
        popad
.same:  ret

mode:   dw 0
bank:   dw 0
info:   times 256 db 0
