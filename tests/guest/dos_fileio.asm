; Handle file I/O as DOS programs do it: create, write, seek, read, close,
; rename, delete; directories; create-new; the 3Fh/40h clamp at the end of
; a segment; duplicates; device information; extended open; a temporary
; file.
%include "dos.inc"

start:  cld
        mov bx, 0x1000
        DOS 0x4a
        CASE 1                          ; create and write
        mov dx, name1
        xor cx, cx
        DOS 0x3c
        EXPECT_NO_CARRY
        mov [handle], ax
        mov bx, ax
        mov dx, data
        mov cx, 10
        DOS 0x40
        EXPECT_NO_CARRY
        EXPECT ax, 10
        CASE 2                          ; back to the start and read it again
        mov bx, [handle]
        xor cx, cx
        xor dx, dx
        mov ax, 0x4200
        int 0x21
        EXPECT_NO_CARRY
        EXPECT ax, 0
        mov bx, [handle]
        mov dx, buffer
        mov cx, 100
        DOS 0x3f
        EXPECT ax, 10
        mov si, data
        mov di, buffer
        push cs
        pop es
        mov cx, 10
        repe cmpsb
        je .same
        jmp fail
.same:  CASE 3                          ; the size from the end
        mov bx, [handle]
        xor cx, cx
        xor dx, dx
        mov ax, 0x4202
        int 0x21
        EXPECT ax, 10
        EXPECT dx, 0
        CASE 4                          ; the file is at its end
        mov bx, [handle]
        mov ax, 0x4406
        int 0x21
        EXPECT al, 0
        mov bx, [handle]
        mov ax, 0x4400
        int 0x21
        EXPECT dx, 0x0002               ; a disk file on C:
        mov bx, 1
        mov ax, 0x4400
        int 0x21
        test dl, 0x80
        jnz .device
        jmp fail
.device:
        CASE 5                          ; a duplicate writes on after the close
        mov bx, [handle]
        DOS 0x45
        EXPECT_NO_CARRY
        mov [dup], ax
        mov bx, [handle]
        DOS 0x3e
        EXPECT_NO_CARRY
        mov bx, [dup]
        mov dx, data
        mov cx, 2
        DOS 0x40
        EXPECT ax, 2
        mov bx, [dup]
        DOS 0x3e
        EXPECT_NO_CARRY
        mov bx, [dup]
        DOS 0x3e
        EXPECT_CARRY
        EXPECT ax, 6

        CASE 6                          ; rename, then the old name is gone
        mov dx, name1
        mov di, name2
        DOS 0x56
        EXPECT_NO_CARRY
        mov dx, name1
        mov ax, 0x3d00
        int 0x21
        EXPECT_CARRY
        EXPECT ax, 2
        CASE 7
        mov dx, name2
        mov ax, 0x3d00
        int 0x21
        EXPECT_NO_CARRY
        mov bx, ax
        xor cx, cx
        xor dx, dx
        mov ax, 0x4202
        int 0x21
        EXPECT ax, 12
        DOS 0x3e
        CASE 8                          ; create-new on an existing file
        mov dx, name2
        xor cx, cx
        DOS 0x5b
        EXPECT_CARRY
        EXPECT ax, 80
        CASE 9                          ; delete, twice
        mov dx, name2
        DOS 0x41
        EXPECT_NO_CARRY
        mov dx, name2
        DOS 0x41
        EXPECT_CARRY
        EXPECT ax, 2

        CASE 10                         ; directories
        mov dx, dir
        DOS 0x39
        EXPECT_NO_CARRY
        EXPECT ax, 5
        mov dx, dir
        DOS 0x3b
        EXPECT_NO_CARRY
        mov si, buffer
        xor dl, dl
        DOS 0x47
        EXPECT_NO_CARRY
        mov ax, [buffer]
        EXPECT ax, 'SU'
        mov ax, [buffer + 2]
        EXPECT ax, 'B'
        mov dx, name1                   ; a file inside, so it is not empty
        xor cx, cx
        DOS 0x3c
        mov bx, ax
        DOS 0x3e
        mov dx, updir
        DOS 0x3b
        EXPECT_NO_CARRY
        CASE 11
        mov dx, dir
        DOS 0x3a
        EXPECT_CARRY
        EXPECT ax, 5
        mov dx, inner
        DOS 0x41
        EXPECT_NO_CARRY
        mov dx, dir
        DOS 0x3a
        EXPECT_NO_CARRY

        CASE 12                         ; writes from DS:000Fh stop at FFF1h bytes
        mov dx, big
        xor cx, cx
        DOS 0x3c
        mov [handle], ax
        mov bx, ax
        mov dx, 0x000f
        mov cx, 0xffff
        DOS 0x40
        EXPECT_NO_CARRY
        EXPECT ax, 0xfff1
        CASE 13                         ; and reads likewise, into a block of ours
        mov bx, 0x1000
        DOS 0x48
        EXPECT_NO_CARRY
        mov [block], ax
        mov bx, [handle]
        xor cx, cx
        xor dx, dx
        mov ax, 0x4200
        int 0x21
        push ds
        mov ds, [cs:block]
        mov bx, [cs:handle]
        mov dx, 0x000f
        mov cx, 0xffff
        DOS 0x3f
        pop ds
        EXPECT_NO_CARRY
        EXPECT ax, 0xfff1
        mov es, [block]
        DOS 0x49
        mov bx, [handle]
        DOS 0x3e

        CASE 14                         ; extended open: create when missing
        mov si, name1
        mov bx, 0x0002
        xor cx, cx
        mov dx, 0x0012
        mov ax, 0x6c00
        int 0x21
        EXPECT_NO_CARRY
        EXPECT cx, 2
        mov bx, ax
        DOS 0x3e
        CASE 15                         ; action 10h on it now: file exists
        mov si, name1
        mov bx, 0x0002
        xor cx, cx
        mov dx, 0x0010
        mov ax, 0x6c00
        int 0x21
        EXPECT_CARRY
        EXPECT ax, 80
        CASE 16                         ; a temporary file in the root
        mov dx, temp
        xor cx, cx
        DOS 0x5a
        EXPECT_NO_CARRY
        mov bx, ax
        DOS 0x3e
        mov al, [temp + 3]
        cmp al, 'A'
        jb .bad_temp
        cmp al, 'Z'
        jbe .temp_ok
.bad_temp:
        jmp fail
.temp_ok:
        mov al, [temp + 11]
        EXPECT al, 0
        CASE 17                         ; attributes of a file: none but archive
        mov dx, name1
        mov ax, 0x4300
        int 0x21
        EXPECT_NO_CARRY
        and cx, ~0x0020                 ; host directories mark every file
        EXPECT cx, 0x0000
        END_CASES

handle: dw 0
dup:    dw 0
block:  dw 0
name1:  db 'TEST.DAT', 0
name2:  db 'C:\RENAMED.DAT', 0
dir:    db 'SUB', 0
updir:  db '..', 0
inner:  db 'SUB\TEST.DAT', 0
big:    db 'BIG.DAT', 0
data:   db '0123456789'
temp:   db 'C:\', 0
        times 16 db 0
buffer: times 128 db 0
