; A mode 13h test card for the scalers, as a .COM program: waits for a key,
; sets mode 13h and draws, in the BIOS's default palette,
;   rows 0-59     the 16 colours as bars 20 pixels wide, a caption on them
;   rows 60-139   diagonal lines both ways on blue (x < 100); a yellow
;                 diamond with a grid of single white pixels on black
;                 (x 100-219); a checkerboard of single pixels above one of
;                 2x2 squares (x from 220)
;   rows 140-199  a ramp of the palette's hues, then of its greys
; then sets the word at 0000:04F0h to 1 and waits. The rows that repeat are
; made once and copied, the others drawn in runs: some 70,000 cycles in
; all.
        org 100h
        xor ah, ah
        int 16h
        mov ax, 0x0013
        int 10h
        cld

        push cs
        pop es
        mov di, bars
        xor dx, dx
        call build
        mov di, hues
        mov dx, 140
        call build
        mov di, greys
        mov dx, 170
        call build

        mov ax, 0xa000
        mov es, ax
        xor di, di
        xor dx, dx                      ; y
.row:   mov si, bars
        cmp dx, 60
        jb .copy
        cmp dx, 140
        jb .middle
        mov si, hues
        cmp dx, 170
        jb .copy
        mov si, greys
.copy:  mov cx, 160
        rep movsw
        jmp .next
.middle:
        call middle
.next:  inc dx
        cmp dx, 200
        jb .row

        mov ah, 2                       ; the caption at row 1, column 12
        xor bh, bh
        mov dx, 0x010c
        int 10h
        mov si, caption
.char:  lodsb
        test al, al
        jz .done
        mov ah, 0x0e
        mov bx, 0x000f
        int 10h
        jmp .char
.done:  xor ax, ax
        mov es, ax
        mov word [es:0x4f0], 1
.wait:  sti
        hlt
        jmp .wait

; Row DX of the card at ES:DI by the colour of each pixel; DI advances.
build:  xor cx, cx
.pixel: call colour
        stosb
        inc cx
        cmp cx, 320
        jb .pixel
        ret

; Row DX (60-139) at ES:DI, in runs; DI advances by the row.
middle: push dx
        mov bx, di                      ; the row's start
        mov al, 1                       ; x 0-99: blue
        mov cx, 100
        rep stosb
        mov ax, dx                      ; red where (x - y) AND 15 = 0
        and ax, 15
.red:   cmp ax, 100
        jae .white0
        mov si, bx
        add si, ax
        mov byte [es:si], 12
        add ax, 16
        jmp .red
.white0:
        mov ax, dx                      ; white where (x + y) AND 15 = 0
        neg ax
        and ax, 15
.white: cmp ax, 100
        jae .centre
        mov si, bx
        add si, ax
        mov byte [es:si], 15
        add ax, 16
        jmp .white
.centre:
        xor al, al                      ; x 100-219: black
        mov cx, 120
        rep stosb
        mov ax, dx                      ; the diamond: |x - 160| <= 35 - |y - 100|
        sub ax, 100
        jns .abs
        neg ax
.abs:   cmp ax, 36
        jae .grid0
        mov cx, 35
        sub cx, ax
        push di
        mov di, bx
        add di, 160
        sub di, cx
        shl cx, 1
        inc cx
        mov al, 14
        rep stosb
        pop di
.grid0: test dl, 7                      ; grid points on lines y AND 7 = 0
        jnz .right
        mov si, bx
        add si, 104
        mov cx, 15
.grid:  mov byte [es:si], 15
        add si, 8
        loop .grid
.right: cmp dx, 100                     ; x 220-319
        jae .squares
        mov ax, 0x0f00                  ; single pixels: white where x XOR y is odd
        test dl, 1
        jz .checks
        xchg al, ah
.checks:
        mov cx, 50
        rep stosw
        jmp .end
.squares:
        mov ax, 0x0505                  ; 2x2 squares: 10 where (x XOR y) AND 2
        mov bx, 0x0a0a
        test dl, 2
        jz .square
        xchg ax, bx
.square:
        mov cx, 25
.pair:  stosw
        xchg ax, bx
        stosw
        xchg ax, bx
        loop .pair
.end:   pop dx
        ret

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

bars:   times 320 db 0
hues:   times 320 db 0
greys:  times 320 db 0
