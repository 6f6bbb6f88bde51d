; EXEC without running: AX=4B01h (load only) leaves the caller's stack as
; it was and hands back the child's start in the parameter block; AX=4B03h
; (overlay) loads an image at a given segment with a relocation factor.
%include "dos.inc"

start:  cld
        mov bx, 0x1000
        DOS 0x4a
        mov [block + 4], cs
        mov [block + 8], cs
        mov [block + 12], cs

        CASE 1
        mov [saved_sp], sp
        mov dx, child
        mov bx, block
        mov ax, 0x4b01
        int 0x21
        EXPECT_NO_CARRY
        EXPECT sp, [saved_sp]
        EXPECT ax, 0x0100               ; the start IP
        CASE 2                          ; the start: PSP:0100h, stack FFFCh
        mov ax, [block + 0x14]
        mov [child_psp], ax
        mov ax, [block + 0x12]
        EXPECT ax, 0x0100
        mov ax, [block + 0x10]
        mov bx, [child_psp]
        EXPECT ax, bx
        mov ax, [block + 0x0e]
        EXPECT ax, 0xfffc
        CASE 3                          ; the FCB check word on its stack
        mov es, [child_psp]
        mov ax, [es:0xfffc]
        EXPECT ax, 0
        CASE 4                          ; the child is the current PSP
        DOS 0x51
        EXPECT bx, [child_psp]
        CASE 5                          ; not run: give its memory back
        mov bx, cs
        DOS 0x50
        mov es, [child_psp]
        mov es, [es:0x2c]
        DOS 0x49
        EXPECT_NO_CARRY
        mov es, [child_psp]
        DOS 0x49
        EXPECT_NO_CARRY

        CASE 6                          ; an overlay at a segment of ours
        mov bx, 0x100
        DOS 0x48
        EXPECT_NO_CARRY
        mov [overlay], ax
        mov word [overlay + 2], 0x2222
        push cs
        pop es
        mov dx, ovl
        mov bx, overlay
        mov ax, 0x4b03
        int 0x21
        EXPECT_NO_CARRY
        EXPECT ax, 0
        EXPECT dx, 0
        CASE 7
        mov es, [overlay]
        mov ax, [es:0]
        EXPECT ax, 'OV'
        mov ax, [es:2]
        EXPECT ax, 0x3333
        mov ax, [es:4]
        EXPECT ax, 'LY'
        DOS 0x49
        EXPECT_NO_CARRY
        END_CASES

saved_sp: dw 0
child_psp: dw 0
block:  dw 0
        dw tail, 0
        dw 0x5c, 0
        dw 0x6c, 0
        dd 0, 0                         ; the start SS:SP and CS:IP come here
overlay: dw 0, 0
tail:   db 0, 0x0d
child:  db 'CHILD.COM', 0
ovl:    db 'OVERLAY.EXE', 0
