; A .COM program run as content that draws one scene with the S3
; accelerator four times: in VESA mode 101h (640x480, 8-bit) through the
; xxE8h ports, then through the MMIO window at A000h (CR53 bit 4), then
; the same in mode 111h (640x480, 16-bit). After each scene it waits for a
; key; after the fourth it ends. tests/video/vga_xga_end_to_end_test.cpp
; draws the same scene with its own reference of each operation.
;
; The ports path sends pixel data 16 bits at a time (OUTSW to E2E8h), the
; MMIO path 32 bits (REP MOVSD into the window at offset 0), and uses the
; dword forms of the MMIO register pairs. Before every command it waits
; for the engine as drivers do (9AE8h / 8118h bit 9 clear).
;
; The scene (colour n is entry n of the mode's colour table):
;   the screen in colour 1; eight bands of 15 lines (colours 2-9) at the top
;   sixteen 32x100 rectangles in colour 10 with mixes 0-15 over the bands
;   a star of Bresenham lines into all eight octants from (100, 220), and
;   one drawn with XOR over a rectangle from (260, 220)
;   vector lines in the eight directions from (420, 220), 50 pixels each
;   two 60x40 regions blitted onto themselves: down-right by (12, 9)
;   (copied backwards) and up-left by (12, 8) (copied forwards)
;   an XOR rectangle clipped by the scissors (40, 320)-(200, 360)
;   "Vorlen S3 " from the 8x16 ROM font expanded from CPU data, once
;   transparent and once on colour 12
;   an 8x8 pattern sent as CPU colour data, filled opaque and transparent
        bits 16
        org 0x100
        cpu 386
        jmp start

RECT_FILL   equ 0x40b1              ; rectangle, x and y increasing, writes
RECT_DATA   equ 0x41b1              ; the same from CPU data (bus width added)
LINE        equ 0x2011              ; Bresenham line (direction bits added)
VECTOR      equ 0x2019              ; vector line (direction in bits 5-7)
BLIT        equ 0xc011              ; screen to screen (direction bits added)
PATTERN     equ 0xe0b1              ; 8x8 pattern fill
X_INC       equ 0x20
Y_INC       equ 0x80
Y_MAJOR     equ 0x40

mode:   dw 0
mmio:   db 0
bus:    dw 0                        ; the command's bus width bits
colours: dw 0                       ; the mode's colour table
font:   dd 0

; 3-3-2 palette indices for mode 101h, RGB565 for mode 111h.
colours8:  dw 0x00, 0x49, 0x03, 0x1c, 0xe0, 0xfc, 0xe3, 0x1f, 0x92, 0x6d
           dw 0xff, 0xf4, 0x8b, 0x5e, 0xb7, 0x2a
colours16: dw 0x0000, 0x4208, 0x001f, 0x07e0, 0xf800, 0xffe0, 0xf81f, 0x07ff
           dw 0xa514, 0x6b4d, 0xffff, 0xfd20, 0x8a3c, 0x57ea, 0xbdf7, 0x2c4a

; The pattern by colour number: 0 is transparent in the second fill.
pattern_colours:
        db 10, 10, 0, 0, 2, 2, 0, 0
        db 10, 10, 0, 0, 2, 2, 0, 0
        db 0, 0, 4, 4, 0, 0, 7, 7
        db 0, 0, 4, 4, 0, 0, 7, 7
        db 5, 0, 5, 0, 11, 11, 11, 11
        db 0, 5, 0, 5, 11, 0, 0, 11
        db 12, 12, 12, 12, 11, 0, 0, 11
        db 3, 13, 3, 13, 11, 11, 11, 11
text:   db 'Vorlen S3 '
TEXT_LEN equ 10

star1:  dw 160, 250, 125, 280, 75, 275, 40, 245, 40, 190, 70, 160, 130, 160, 160, 200
star2:  dw 320, 240, 280, 280, 240, 280, 200, 240, 200, 200, 240, 160, 280, 160, 320, 200

start:  mov ax, 0x1130                  ; the 8x16 ROM font
        mov bh, 6
        int 0x10
        mov [font], bp
        mov [font + 2], es
        push cs
        pop es

        mov word [mode], 0x101
        mov word [colours], colours8
        mov byte [mmio], 0
        call scene
        mov byte [mmio], 1
        call scene
        mov word [mode], 0x111
        mov word [colours], colours16
        mov byte [mmio], 0
        call scene
        mov byte [mmio], 1
        call scene
        mov ax, 0x0003
        int 0x10
        mov ax, 0x4c00
        int 0x21

; ------------------------------------------------------------------ scene

scene:  mov ax, 0x4f02
        mov bx, [mode]
        int 0x10
        cmp word [mode], 0x101
        jne .nopal
        call palette
.nopal: mov word [bus], 0x0200          ; 16-bit pixel data
        cmp byte [mmio], 0
        je .ports
        mov word [bus], 0x0400          ; 32-bit pixel data
        mov dx, 0x3d4
        mov al, 0x53
        out dx, al
        inc dx
        in al, dx
        or al, 0x10
        out dx, al
        mov ax, 0xa000
        mov es, ax
.ports:
        ; The screen and the bands.
        mov ax, 0x27
        mov cx, 0x07
        call set_mixes
        mov al, 1
        call set_fg
        xor ax, ax
        xor cx, cx
        call set_pos
        mov ax, 640
        mov cx, 480
        call set_size
        mov ax, RECT_FILL
        call set_cmd
        mov bx, 2
.band:  mov al, bl
        call set_fg
        xor ax, ax
        mov cx, bx
        sub cx, 2
        imul cx, cx, 15
        call set_pos
        mov ax, 640
        mov cx, 15
        call set_size
        mov ax, RECT_FILL
        call set_cmd
        inc bx
        cmp bx, 10
        jb .band

        ; Sixteen mixes.
        mov al, 10
        call set_fg
        xor bx, bx
.mix:   mov ax, bx
        or ax, 0x20
        mov cx, 0x07
        call set_mixes
        mov ax, bx
        imul ax, ax, 39
        add ax, 8
        mov cx, 10
        call set_pos
        mov ax, 32
        mov cx, 100
        call set_size
        mov ax, RECT_FILL
        call set_cmd
        inc bx
        cmp bx, 16
        jb .mix

        ; Lines: a star in colour 11, and one in XOR over a rectangle.
        mov ax, 0x27
        mov cx, 0x07
        call set_mixes
        mov al, 11
        call set_fg
        mov si, star1
        mov ax, 100
        call draw_star
        mov al, 3
        call set_fg
        mov ax, 200
        mov cx, 150
        call set_pos
        mov ax, 121
        mov cx, 141
        call set_size
        mov ax, RECT_FILL
        call set_cmd
        mov ax, 0x25
        mov cx, 0x07
        call set_mixes
        mov al, 12
        call set_fg
        mov si, star2
        mov ax, 260
        call draw_star

        ; Vector lines in the eight directions.
        mov ax, 0x27
        mov cx, 0x07
        call set_mixes
        mov al, 13
        call set_fg
        xor bx, bx
.vec:   mov ax, 420
        mov cx, 220
        call set_pos
        mov ax, 50
        mov cx, 1
        call set_size
        mov ax, bx
        shl ax, 5
        or ax, VECTOR
        call set_cmd
        inc bx
        cmp bx, 8
        jb .vec

        ; Blits onto overlapping regions.
        mov ax, 500
        mov cx, 140
        mov dl, 4
        mov dh, 5
        mov bl, 6
        call blit_source
        mov ax, 0x67
        mov cx, 0x07
        call set_mixes
        mov ax, 559                     ; backwards from the bottom right
        mov cx, 179
        call set_pos
        mov ax, 571
        mov cx, 188
        call set_dest
        mov ax, 60
        mov cx, 40
        call set_size
        mov ax, BLIT
        call set_cmd
        mov ax, 520
        mov cx, 230
        mov dl, 7
        mov dh, 8
        mov bl, 9
        call blit_source
        mov ax, 0x67
        mov cx, 0x07
        call set_mixes
        mov ax, 520                     ; forwards from the top left
        mov cx, 230
        call set_pos
        mov ax, 508
        mov cx, 222
        call set_dest
        mov ax, 60
        mov cx, 40
        call set_size
        mov ax, BLIT | X_INC | Y_INC
        call set_cmd

        ; A rectangle clipped by the scissors.
        mov ax, 40
        mov cx, 320
        mov si, 200
        mov di, 360
        call set_scissors
        mov ax, 0x25
        mov cx, 0x07
        call set_mixes
        mov al, 14
        call set_fg
        xor ax, ax
        mov cx, 300
        call set_pos
        mov ax, 260
        mov cx, 100
        call set_size
        mov ax, RECT_FILL
        call set_cmd
        xor ax, ax
        xor cx, cx
        mov si, 0x0fff
        mov di, 0x0fff
        call set_scissors

        ; Text from CPU data: transparent over a rectangle, then opaque.
        mov ax, 0x27
        mov cx, 0x07
        call set_mixes
        mov al, 5
        call set_fg
        mov ax, 30
        mov cx, 375
        call set_pos
        mov ax, 60
        mov cx, 26
        call set_size
        mov ax, RECT_FILL
        call set_cmd
        mov al, 15
        call set_fg
        mov ax, 0x27
        mov cx, 0x03                    ; background keeps the screen
        call set_mixes
        mov ax, 40
        mov cx, 380
        call send_text
        mov al, 11
        call set_fg
        mov al, 12
        call set_bg
        mov ax, 0x27
        mov cx, 0x07
        call set_mixes
        mov ax, 40
        mov cx, 420
        call send_text

        ; The pattern as CPU colour data at (600, 440), then filled.
        call send_pattern
        mov al, 6
        call set_fg
        mov ax, 0x27
        mov cx, 0x07
        call set_mixes
        mov ax, 390
        mov cx, 400
        call set_pos
        mov ax, 80
        mov cx, 50
        call set_size
        mov ax, RECT_FILL
        call set_cmd
        mov ax, 0x67
        mov cx, 0x03
        call set_mixes
        mov ax, 600
        mov cx, 440
        call set_pos
        mov ax, 260
        mov cx, 380
        call set_dest
        mov ax, 120
        mov cx, 40
        call set_size
        mov ax, PATTERN
        call set_cmd
        mov ax, 0x00c0                  ; pattern 0 picks the background mix
        call set_pixcntl
        mov ax, 600
        mov cx, 440
        call set_pos
        mov ax, 400
        mov cx, 380
        call set_dest
        mov ax, 120
        mov cx, 60
        call set_size
        mov ax, PATTERN
        call set_cmd
        xor ax, ax
        call set_pixcntl

        push cs
        pop es
        xor ah, ah
        int 0x16
        ret

; The 3-3-2 palette: red (i >> 5) x 9, green ((i >> 2) & 7) x 9, blue (i & 3) x 21.
palette:
        mov dx, 0x3c8
        xor al, al
        out dx, al
        inc dx
        xor bx, bx
.entry: mov al, bl
        shr al, 5
        mov ah, 9
        mul ah
        out dx, al
        mov al, bl
        shr al, 2
        and al, 7
        mov ah, 9
        mul ah
        out dx, al
        mov al, bl
        and al, 3
        mov ah, 21
        mul ah
        out dx, al
        inc bx
        cmp bx, 256
        jb .entry
        ret

; Eight lines from (AX, 220) to the end points at SI.
draw_star:
        push bx
        mov bp, ax
        mov bx, 8
.line:  mov ax, bp
        mov cx, 220
        mov dx, [si]
        mov di, [si + 2]
        call draw_line
        add si, 4
        dec bx
        jnz .line
        pop bx
        ret

; A Bresenham line from (AX, CX) to (DX, DI): the axial step 2 dmin, the
; diagonal step 2 (dmin - dmaj), the error term 2 dmin - dmaj (one less
; going left), dmaj pixels after the first.
draw_line:
        pusha
        call set_pos
        mov bx, LINE
        sub dx, ax                      ; dx = x1 - x0
        jl .left
        or bx, X_INC
        jmp .xdone
.left:  neg dx
.xdone: sub di, cx
        jl .up
        or bx, Y_INC
        jmp .ydone
.up:    neg di
.ydone: cmp dx, di
        jae .xmajor
        or bx, Y_MAJOR
        xchg dx, di
.xmajor:                                ; DX = dmaj, DI = dmin
        mov ax, dx
        mov cx, 1
        call set_size_raw               ; major count = dmaj
        mov ax, di
        shl ax, 1                       ; axial
        mov cx, di
        sub cx, dx
        shl cx, 1                       ; diagonal
        mov si, di
        shl si, 1
        sub si, dx                      ; error term
        test bx, X_INC
        jnz .right
        dec si
.right: mov dx, si
        call set_line
        mov ax, bx
        call set_cmd
        popa
        ret

; A 60x40 region at (AX, CX) in colour DL with quarters in DH and BL, and
; a colour-11 diagonal.
blit_source:
        pusha
        mov si, ax
        mov di, cx
        mov al, dl
        call set_fg
        mov ax, 0x27
        mov cx, 0x07
        call set_mixes
        mov ax, si
        mov cx, di
        call set_pos
        mov ax, 60
        mov cx, 40
        call set_size
        mov ax, RECT_FILL
        call set_cmd
        mov al, dh
        call set_fg
        mov ax, si
        mov cx, di
        call set_pos
        mov ax, 30
        mov cx, 20
        call set_size
        mov ax, RECT_FILL
        call set_cmd
        mov al, bl
        call set_fg
        lea ax, [si + 30]
        lea cx, [di + 20]
        call set_pos
        mov ax, RECT_FILL
        call set_cmd
        mov al, 11
        call set_fg
        mov ax, si
        mov cx, di
        lea dx, [si + 59]
        push di
        add di, 39
        call draw_line
        pop di
        popa
        ret

; The text as an 80x16 monochrome rectangle at (AX, CX): each line is five
; 16-bit words of font rows, the words packed from one line to the next.
send_text:
        pusha
        call set_pos
        mov ax, TEXT_LEN * 8
        mov cx, 16
        call set_size
        mov ax, 0x0080                  ; CPU data picks the mix
        call set_pixcntl
        mov ax, RECT_DATA
        or ax, [bus]
        call set_cmd
        push es
        lds si, [cs:font]
        push cs
        pop es
        mov di, buffer
        xor dx, dx                      ; row
.row:   xor bx, bx
.char:  movzx ax, byte [cs:text + bx]
        shl ax, 4
        add ax, dx
        push si
        add si, ax
        mov al, [si]
        pop si
        stosb
        inc bx
        cmp bx, TEXT_LEN
        jb .char
        inc dx
        cmp dx, 16
        jb .row
        push cs
        pop ds
        pop es
        mov si, buffer
        mov cx, TEXT_LEN * 16 / 2
        call send_words
        xor ax, ax
        call set_pixcntl
        popa
        ret

; The pattern as an 8x8 rectangle of CPU colour data at (600, 440).
send_pattern:
        pusha
        mov ax, 0x47                    ; colour from CPU data
        mov cx, 0x07
        call set_mixes
        mov ax, 600
        mov cx, 440
        call set_pos
        mov ax, 8
        mov cx, 8
        call set_size
        mov ax, RECT_DATA
        or ax, [bus]
        call set_cmd
        push es
        push cs
        pop es
        mov si, pattern_colours
        mov di, buffer
        mov bx, [colours]
        mov cx, 64
.pixel: lodsb
        push bx
        movzx ax, al
        add bx, ax
        add bx, ax
        mov ax, [bx]
        pop bx
        cmp word [mode], 0x101
        jne .word
        stosb
        jmp .next
.word:  stosw
.next:  loop .pixel
        pop es
        mov si, buffer
        mov cx, 32                      ; 64 bytes in mode 101h
        cmp word [mode], 0x101
        je .send
        mov cx, 64
.send:  call send_words
        popa
        ret

; CX words at DS:SI as pixel data: OUTSW to E2E8h, or dwords into the
; MMIO window.
send_words:
        cld
        cmp byte [mmio], 0
        jne .mmio
        mov dx, 0xe2e8
        rep outsw
        ret
.mmio:  shr cx, 1
        xor di, di
        rep movsd
        ret

; ---------------------------------------------------- register writes

; Waits while the engine is busy, then command AX.
set_cmd:
        push dx
        push ax
        cmp byte [mmio], 0
        jne .mmio
        mov dx, 0x9ae8
.busy:  in ax, dx
        test ax, 0x0200
        jnz .busy
        pop ax
        out dx, ax
        pop dx
        ret
.mmio:  test word [es:0x8118], 0x0200
        jnz .mmio
        pop ax
        mov [es:0x8118], ax
        pop dx
        ret

; Current x AX, y CX.
set_pos:
        cmp byte [mmio], 0
        jne .mmio
        push dx
        mov dx, 0x86e8
        out dx, ax
        xchg ax, cx
        mov dx, 0x82e8
        out dx, ax
        xchg ax, cx
        pop dx
        ret
.mmio:  mov [es:0x8102], ax             ; the word forms, then the dword
        mov [es:0x8100], cx
        push eax
        shl eax, 16
        mov ax, cx
        mov [es:0x8100], eax            ; and the dword y, x
        pop eax
        ret

; Destination x AX, y CX.
set_dest:
        cmp byte [mmio], 0
        jne .mmio
        push dx
        mov dx, 0x8ee8
        out dx, ax
        xchg ax, cx
        mov dx, 0x8ae8
        out dx, ax
        xchg ax, cx
        pop dx
        ret
.mmio:  push eax
        shl eax, 16
        mov ax, cx
        mov [es:0x8108], eax
        pop eax
        ret

; Width AX, height CX (counts one less).
set_size:
        push ax
        push cx
        dec ax
        dec cx
        call set_size_raw
        pop cx
        pop ax
        ret

; Major count AX, minor count CX.
set_size_raw:
        cmp byte [mmio], 0
        jne .mmio
        push dx
        mov dx, 0x96e8
        out dx, ax
        push ax
        mov ax, cx
        mov dx, 0xbee8                  ; index 0
        out dx, ax
        pop ax
        pop dx
        ret
.mmio:  push eax
        shl eax, 16
        mov ax, cx
        mov [es:0x8148], eax
        pop eax
        ret

; Foreground mix AX, background mix CX.
set_mixes:
        cmp byte [mmio], 0
        jne .mmio
        push dx
        mov dx, 0xbae8
        out dx, ax
        xchg ax, cx
        mov dx, 0xb6e8
        out dx, ax
        xchg ax, cx
        pop dx
        ret
.mmio:  push eax
        shl eax, 16
        mov ax, cx
        mov [es:0x8134], eax
        pop eax
        ret

; Scissors left AX, top CX, right SI, bottom DI.
set_scissors:
        pusha
        cmp byte [mmio], 0
        jne .mmio
        mov dx, 0xbee8
        or ax, 0x2000
        out dx, ax
        mov ax, cx
        or ax, 0x1000
        out dx, ax
        mov ax, si
        or ax, 0x4000
        out dx, ax
        mov ax, di
        or ax, 0x3000
        out dx, ax
        popa
        ret
.mmio:  shl eax, 16
        mov ax, cx
        mov [es:0x8138], eax
        mov ax, si
        shl eax, 16
        mov ax, di
        mov [es:0x813c], eax
        popa
        ret

; Pixel control AX.
set_pixcntl:
        cmp byte [mmio], 0
        jne .mmio
        push dx
        push ax
        or ax, 0xa000
        mov dx, 0xbee8
        out dx, ax
        pop ax
        pop dx
        ret
.mmio:  mov [es:0x8140], ax
        ret

; Axial step AX, diagonal step CX, error term DX.
set_line:
        cmp byte [mmio], 0
        jne .mmio
        push dx
        mov dx, 0x8ae8
        out dx, ax
        xchg ax, cx
        mov dx, 0x8ee8
        out dx, ax
        xchg ax, cx
        pop ax
        push ax
        mov dx, 0x92e8
        out dx, ax
        pop dx
        ret
.mmio:  push eax
        and cx, 0x3fff
        shl ecx, 16
        mov cx, ax
        mov [es:0x8108], ecx
        mov [es:0x8110], dx
        pop eax
        ret

; Foreground or background colour number AL.
set_fg: push dx
        mov dx, 0xa6e8
        jmp colour
set_bg: push dx
        mov dx, 0xa2e8
colour: push bx
        push ax
        movzx bx, al
        add bx, bx
        add bx, [colours]
        mov ax, [cs:bx]
        cmp byte [mmio], 0
        jne .mmio
        out dx, ax
        jmp .done
.mmio:  cmp dx, 0xa6e8
        jne .back
        mov [es:0x8124], ax
        jmp .done
.back:  mov [es:0x8120], ax
.done:  pop ax
        pop bx
        pop dx
        ret

buffer: times 256 db 0
