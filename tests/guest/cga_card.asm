; CGA test cards, a .COM program: a key (INT 16h) moves on to the next.
;  1. mode 04h (palette 1, high intensity): four colour bars over the top
;     half, a checker of all four colours below, a frame in colour 3;
;  2. mode 06h: vertical stripes, byte x of every line holding STRIPE(x)
;     (the composite test card: tests/video/legacy_end_to_end_test.cpp
;     computes its colours from the same bytes);
;  3. the same card with colour burst on (3D8h = 1Ah): composite colour
;     when the option allows it.
; Then it waits for ever.
        org 0x100
        cld
        mov ax, 0x0004
        int 0x10
        mov ax, 0xb800
        mov es, ax

        xor dx, dx                      ; line
.line4: mov di, dx                      ; bank (line AND 1) x 2000h + (line / 2) x 80
        shr di, 1
        imul di, di, 80
        test dl, 1
        jz .even4
        add di, 0x2000
.even4: xor bx, bx                      ; byte in the line, 4 pixels each
.byte4: cmp dx, 100
        jae .check
        mov ax, bx                      ; bar = byte / 20, all four pixels its colour
        mov cl, 20
        div cl
        mov cl, 0x55
        mul cl
        jmp .frame
.check: mov ax, bx                      ; checker of 8 x 8 cells, colour (x/8 + y/8) AND 3
        shr ax, 1
        mov cx, dx
        shr cx, 3
        add ax, cx
        and al, 3
        mov cl, 0x55
        mul cl
.frame: cmp dx, 2                       ; the frame: lines 0-1 and 198-199, bytes 0 and 79
        jb .white
        cmp dx, 198
        jae .white
        test bx, bx
        jz .left
        cmp bx, 79
        jne .put
        or al, 0x0f                     ; rightmost 2 pixels
        jmp .put
.left:  or al, 0xf0                     ; leftmost 2 pixels
        jmp .put
.white: mov al, 0xff
.put:   stosb
        inc bx
        cmp bx, 80
        jb .byte4
        inc dx
        cmp dx, 200
        jb .line4
        xor ah, ah
        int 0x16

        mov ax, 0x0006
        int 0x10
        xor dx, dx
.line6: mov di, dx
        shr di, 1
        imul di, di, 80
        test dl, 1
        jz .even6
        add di, 0x2000
.even6: mov si, stripes
        mov cx, 80
        rep movsb
        inc dx
        cmp dx, 200
        jb .line6
        xor ah, ah
        int 0x16

        mov dx, 0x3d8                   ; 640 dots, video on, colour burst on
        mov al, 0x1a
        out dx, al
.wait:  sti
        hlt
        jmp .wait

; STRIPE(x) = 11h x (x / 5): sixteen stripes of five bytes, one for each
; pattern of four pixels (two composite fields).
stripes:
%assign s 0
%rep 16
        times 5 db 0x11 * s
%assign s s + 1
%endrep
