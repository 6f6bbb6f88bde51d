; A mode 13h test card for the scalers, as a .COM program: waits for a key,
; sets mode 13h and draws, in the BIOS's default palette,
;   rows 0-59     the 16 colours as bars 20 pixels wide, a caption on them
;   rows 60-139   diagonal lines both ways on blue (x < 100); a yellow
;                 diamond with a grid of single white pixels on black
;                 (x 100-219); a checkerboard of single pixels above one of
;                 2x2 squares (x from 220)
;   rows 140-199  a ramp of the palette's hues, then of its greys
; then waits.
        org 100h
        xor ah, ah
        int 16h
        mov ax, 0x0013
        int 10h

        mov ax, 0xa000
        mov es, ax
        xor di, di
        xor dx, dx                      ; y
.row:   xor cx, cx                      ; x
.pixel: call colour
        stosb
        inc cx
        cmp cx, 320
        jb .pixel
        inc dx
        cmp dx, 200
        jb .row

        mov ah, 2                       ; the caption at row 1, column 12
        xor bh, bh
        mov dx, 0x010c
        int 10h
        mov si, caption
.char:  lodsb
        test al, al
        jz .wait
        mov ah, 0x0e
        mov bx, 0x000f
        int 10h
        jmp .char
.wait:  sti
        hlt
        jmp .wait

; AL = the colour of pixel (CX, DX); keeps CX, DX, DI.
colour: push bx
        push cx
        push dx
        cmp dx, 60
        jae .middle
        mov ax, cx                      ; the bars
        mov bl, 20
        div bl
        jmp .done
.middle:
        cmp dx, 140
        jae .ramps
        cmp cx, 100
        jae .centre
        mov ax, cx                      ; diagonals: x + y and x - y
        add ax, dx
        test al, 15
        jz .white
        mov ax, cx
        sub ax, dx
        test al, 15
        jz .red
        mov al, 1
        jmp .done
.white: mov al, 15
        jmp .done
.red:   mov al, 12
        jmp .done
.centre:
        cmp cx, 220
        jae .checks
        mov ax, cx                      ; grid points
        or ax, dx
        test al, 7
        jz .white
        mov ax, cx                      ; |x - 160| + |y - 100| < 36
        sub ax, 160
        jns .dx
        neg ax
.dx:    mov bx, dx
        sub bx, 100
        jns .sum
        neg bx
.sum:   add ax, bx
        cmp ax, 36
        mov al, 14
        jb .done
        xor al, al
        jmp .done
.checks:
        cmp dx, 100
        jae .squares
        mov ax, cx
        xor ax, dx
        test al, 1
        jnz .white
        xor al, al
        jmp .done
.squares:
        mov ax, cx
        xor ax, dx
        test al, 2
        mov al, 10
        jnz .done
        mov al, 5
        jmp .done
.ramps: mov ax, cx
        cmp dx, 170
        jae .greys
        mov bx, 72                      ; hues 32-103
        mul bx
        mov bx, 320
        div bx
        add al, 32
        jmp .done
.greys: mov bl, 20                      ; greys 16-31, 20 pixels each
        div bl
        add al, 16
.done:  pop dx
        pop cx
        pop bx
        ret

caption: db 'SCALER TEST CARD', 0
