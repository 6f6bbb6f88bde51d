; A .COM program run as content that finds the SVGA chip as DOS programs do
; and draws through its banks. It writes SVGA.TXT, one "name: hex ..." line
; each:
;   tseng:  3CDh read back after 55h and after AAh (after the KEY sequence
;           3BFh = 03h, 3D8h = A0h)
;   cr33:   CRTC 33h read back after 0Ah and after 05h
;   pr0a:   graphics 09h (PR0A) read back after 7Fh with PR5 = 00h, then
;           with PR5 = 05h
;   pr5:    graphics 0Fh read back after 05h
;   pr1:    graphics 0Bh with PR5 = 05h (the memory size in bits 6-7)
;   rom:    bit 0: " Tseng " at C000:0075h, bit 1: " WESTERN " at
;           C000:0048h
;   chip:   ET4000 (3CDh keeps 55h and AAh's bits 0-5, CRTC 33h keeps bits
;           0-3), ET3000 (the same without CRTC 33h), PVGA1A (PR0A locked
;           behind PR5) or none
; With a chip found, it sets the chip's 640x480 256-colour mode (2Eh on the
; Tseng chips, 5Fh on the Paradise) and writes
;   mode:   the mode INT 10h AH=0Fh reports
;   alias:  a word written through a bank beyond the memory and read back
;           through the bank it wraps to (ET4000: bank 4 with CRTC 37h =
;           0Ch, a 256 KB wrap; ET3000: 128 KB bank 7 of 512 KB, read as
;           64 KB bank 6; PVGA1A: PR0A = C0h of 512 KB, read as PR0A = 40h)
;   probe:  the bytes at offset 8000h of the 64 KB banks 0-4 read through
;           the read bank (the Tseng write bank elsewhere)
; between drawing the test card through the write bank (640x480, colour
; (y / 30) x 16 + x / 40: the 256 colours of the default palette in 40x30
; blocks) and the probe. Then it closes the file, waits for a key and ends
; in mode 03h.
        bits 16
        org 0x100
        cpu 386
        jmp start

CHIP_NONE   equ 0
CHIP_ET4000 equ 1
CHIP_ET3000 equ 2
CHIP_PVGA1A equ 3

%macro NAME 1
        jmp %%over
%%text: db %1, ':', 0
%%over: mov si, %%text
        call put_str
%endmacro

file_name: db 'SVGA.TXT', 0
tseng_rom: db ' Tseng '
TSENG_LEN equ $ - tseng_rom
wd_rom: db ' WESTERN '
WD_LEN equ $ - wd_rom
chip_names: dw name_none, name_et4000, name_et3000, name_pvga1a
name_none: db 'none', 0
name_et4000: db 'ET4000', 0
name_et3000: db 'ET3000', 0
name_pvga1a: db 'PVGA1A', 0

handle: dw 0
chip:   db CHIP_NONE
saved:  db 0
t55:    db 0
taa:    db 0
c0a:    db 0
c05:    db 0
pr0a_locked: db 0
pr0a_open: db 0
pr5:    db 0
pr1:    db 0
rom:    db 0
base:   db 0
cur_bank: db 0
pos:    dd 0
line_length: dw 0
line:   times 80 db 0

start:  mov ah, 0x3c
        xor cx, cx
        mov dx, file_name
        int 0x21
        jc quit
        mov [handle], ax

        call probe_tseng
        call probe_paradise
        call probe_rom
        call decide

        NAME 'tseng'
        mov al, [t55]
        call put_byte
        mov al, [taa]
        call put_byte
        call end_line
        NAME 'cr33'
        mov al, [c0a]
        call put_byte
        mov al, [c05]
        call put_byte
        call end_line
        NAME 'pr0a'
        mov al, [pr0a_locked]
        call put_byte
        mov al, [pr0a_open]
        call put_byte
        call end_line
        NAME 'pr5'
        mov al, [pr5]
        call put_byte
        call end_line
        NAME 'pr1'
        mov al, [pr1]
        call put_byte
        call end_line
        NAME 'rom'
        mov al, [rom]
        call put_byte
        call end_line
        NAME 'chip'
        movzx bx, byte [chip]
        add bx, bx
        mov si, [chip_names + bx]
        call put_str
        call end_line

        cmp byte [chip], CHIP_NONE
        je done
        call draw

done:   mov ah, 0x3e
        mov bx, [handle]
        int 0x21
        cmp byte [chip], CHIP_NONE
        je quit
        xor ah, ah                      ; wait for a key
        int 0x16
        mov ax, 0x0003
        int 0x10
quit:   mov ax, 0x4c00
        int 0x21

; ----------------------------------------------------------------- probes

probe_tseng:
        mov dx, 0x3bf                   ; the KEY
        mov al, 0x03
        out dx, al
        mov dx, 0x3d8
        mov al, 0xa0
        out dx, al
        mov dx, 0x3cd
        in al, dx
        mov [saved], al
        mov al, 0x55
        out dx, al
        in al, dx
        mov [t55], al
        mov al, 0xaa
        out dx, al
        in al, dx
        mov [taa], al
        mov al, [saved]
        out dx, al
        mov dx, 0x3d4
        mov al, 0x33
        out dx, al
        inc dx
        in al, dx
        mov [saved], al
        mov al, 0x0a
        out dx, al
        in al, dx
        mov [c0a], al
        mov al, 0x05
        out dx, al
        in al, dx
        mov [c05], al
        mov al, [saved]
        out dx, al
        ret

; AL index: AL = graphics controller register
read_gfx:
        mov dx, 0x3ce
        out dx, al
        inc dx
        in al, dx
        ret

; AL index, AH value: AL = the register read back
write_gfx:
        mov dx, 0x3ce
        out dx, al
        inc dx
        mov al, ah
        out dx, al
        in al, dx
        ret

probe_paradise:
        mov al, 0x0f
        call read_gfx
        mov [saved], al
        mov ax, 0x000f                  ; locked
        call write_gfx
        mov ax, 0x7f09
        call write_gfx
        mov [pr0a_locked], al
        mov ax, 0x050f                  ; unlocked
        call write_gfx
        mov [pr5], al
        mov ax, 0x7f09
        call write_gfx
        mov [pr0a_open], al
        mov ax, 0x0009
        call write_gfx
        mov al, 0x0b
        call read_gfx
        mov [pr1], al
        mov al, 0x0f
        mov ah, [saved]
        call write_gfx
        ret

probe_rom:
        push ds
        mov ax, 0xc000
        mov ds, ax
        mov si, 0x75
        mov di, tseng_rom
        mov cx, TSENG_LEN
        repe cmpsb
        jne .wd
        or byte [es:rom], 1
.wd:    mov si, 0x48
        mov di, wd_rom
        mov cx, WD_LEN
        repe cmpsb
        jne .done
        or byte [es:rom], 2
.done:  pop ds
        ret

decide: cmp byte [t55], 0x55
        jne .paradise
        mov al, [taa]
        and al, 0x3f
        cmp al, 0x2a
        jne .paradise
        mov byte [chip], CHIP_ET3000
        mov al, [c0a]
        and al, 0x0f
        cmp al, 0x0a
        jne .done
        mov al, [c05]
        and al, 0x0f
        cmp al, 0x05
        jne .done
        mov byte [chip], CHIP_ET4000
        ret
.paradise:
        cmp byte [pr0a_locked], 0
        jne .done
        cmp byte [pr0a_open], 0x7f
        jne .done
        mov al, [pr5]
        and al, 0x07
        cmp al, 0x05
        jne .done
        mov byte [chip], CHIP_PVGA1A
.done:  ret

; ------------------------------------------------------------------ banks

; DL bank (64 KB units) for reads and writes
set_bank:
        push ax
        push dx
        mov al, dl
        cmp byte [chip], CHIP_PVGA1A
        je .pvga
        mov ah, al
        cmp byte [chip], CHIP_ET3000
        je .et3k
        shl ah, 4
        or al, ah
        jmp .out
.et3k:  shl ah, 3
        or al, ah
        or al, 0x40                     ; 64 KB banks
.out:   mov dx, 0x3cd
        out dx, al
        pop dx
        pop ax
        ret
.pvga:  shl al, 4                       ; PR0A counts 4 KB
        mov ah, al
        mov al, 0x09
        mov dx, 0x3ce
        out dx, ax
        pop dx
        pop ax
        ret

; DL bank for reads; the Tseng chips write to their last bank meanwhile
set_read_bank:
        cmp byte [chip], CHIP_PVGA1A
        je set_bank
        push ax
        push dx
        mov al, dl
        cmp byte [chip], CHIP_ET3000
        je .et3k
        shl al, 4
        or al, 0x0f
        jmp .out
.et3k:  shl al, 3
        or al, 0x47
.out:   mov dx, 0x3cd
        out dx, al
        pop dx
        pop ax
        ret

; AL colour, CX count: bytes from [pos] on, through the write bank
put_run:
        push bx
        push dx
.more:  mov edx, [pos]
        mov di, dx
        shr edx, 16
        cmp dl, [cur_bank]
        je .same
        mov [cur_bank], dl
        call set_bank
.same:  mov bx, di
        neg bx                          ; bytes left in the bank, 0 for all
        jz .whole
        cmp bx, cx
        jb .part
.whole: movzx edx, cx
        add [pos], edx
        rep stosb
        pop dx
        pop bx
        ret
.part:  movzx edx, bx
        add [pos], edx
        sub cx, bx
        xchg cx, bx                     ; this bank's part, then the rest
        rep stosb
        mov cx, bx
        jmp .more

; ------------------------------------------------------------------- draw

draw:   mov ax, 0x002e
        cmp byte [chip], CHIP_PVGA1A
        jne .set
        mov ax, 0x005f
.set:   int 0x10
        mov ah, 0x0f
        int 0x10
        push ax
        NAME 'mode'
        pop ax
        call put_byte
        call end_line
        cmp byte [chip], CHIP_PVGA1A
        jne .tseng
        mov dx, 0x3ce                   ; drivers unlock PR0A-PR4 first
        mov ax, 0x050f
        out dx, ax
.tseng: mov ax, 0xa000
        mov es, ax

        call alias
        NAME 'alias'
        mov ax, [alias_word]
        call put_word
        call end_line

        xor eax, eax                    ; the card, line by line
        mov [pos], eax
        mov byte [cur_bank], 0xff
        xor bp, bp
.line:  mov ax, bp
        mov bl, 30
        div bl
        shl al, 4
        mov [base], al
        xor bx, bx
.block: mov al, [base]
        add al, bl
        mov cx, 40
        call put_run
        inc bx
        cmp bx, 16
        jb .block
        inc bp
        cmp bp, 480
        jb .line

        NAME 'probe'
        xor dl, dl
.probe: call set_read_bank
        mov al, [es:0x8000]
        call put_byte
        inc dl
        cmp dl, 5
        jb .probe
        call end_line
        push cs
        pop es
        ret

alias_word: dw 0

alias:  cmp byte [chip], CHIP_ET3000
        je .et3k
        cmp byte [chip], CHIP_PVGA1A
        je .pvga
        mov dx, 0x3d4
        mov ax, 0x0c37                  ; an 8-bit bus of 256 KB chips
        out dx, ax
        mov dx, 0x3cd
        mov al, 0x04                    ; write bank 4, read bank 0
        out dx, al
        mov word [es:0], 0x4004
        mov ax, [es:0]
        mov [alias_word], ax
        mov dx, 0x3d4
        mov ax, 0x0f37                  ; 1 MB again
        out dx, ax
        ret
.et3k:  mov dx, 0x3cd
        mov al, 0x07                    ; write bank 7 of 128 KB
        out dx, al
        mov word [es:0], 0x3007
        mov al, 0x70                    ; read bank 6 of 64 KB
        out dx, al
        mov ax, [es:0]
        mov [alias_word], ax
        ret
.pvga:  mov dx, 0x3ce
        mov ax, 0xc009                  ; 768 KB
        out dx, ax
        mov word [es:0], 0x1a1a
        mov ax, 0x4009                  ; 256 KB
        out dx, ax
        mov ax, [es:0]
        mov [alias_word], ax
        ret

; ----------------------------------------------------------------- output

; SI: a zero-ended text and a space
put_str:
        push ax
        push di
        mov di, [line_length]
.next:  lodsb
        or al, al
        jz .done
        mov [line + di], al
        inc di
        jmp .next
.done:  mov byte [line + di], ' '
        inc di
        mov [line_length], di
        pop di
        pop ax
        ret

; AX as four hex digits and a space
put_word:
        push ax
        mov al, ah
        call put_digits
        pop ax
        call put_byte
        ret

; AL as two hex digits and a space
put_byte:
        call put_digits
        push di
        mov di, [line_length]
        mov byte [line + di], ' '
        inc word [line_length]
        pop di
        ret

put_digits:
        push ax
        push di
        mov di, [line_length]
        mov ah, al
        shr al, 4
        call .digit
        mov al, ah
        and al, 0x0f
        call .digit
        mov [line_length], di
        pop di
        pop ax
        ret
.digit: add al, '0'
        cmp al, '9'
        jbe .put
        add al, 'A' - '9' - 1
.put:   mov [line + di], al
        inc di
        ret

; Writes the line with CR LF and starts the next.
end_line:
        push ax
        push bx
        push cx
        push dx
        mov di, [line_length]
        dec di                          ; the last space
        mov word [line + di], 0x0a0d
        add di, 2
        mov ah, 0x40
        mov bx, [handle]
        mov cx, di
        mov dx, line
        int 0x21
        mov word [line_length], 0
        pop dx
        pop cx
        pop bx
        pop ax
        ret
