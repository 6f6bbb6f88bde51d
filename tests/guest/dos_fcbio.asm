; FCB file I/O: parse a name, create, sequential writes, close, open,
; sequential and random reads with their status bytes, the size in
; records, a random block read, delete.
%include "dos.inc"

%define REC_SIZE fcb + 0x0e
%define FILE_SIZE fcb + 0x10
%define CUR_REC fcb + 0x20
%define RANDOM fcb + 0x21

start:  cld
        mov dx, dta
        DOS 0x1a
        CASE 1                          ; parse the name into the FCB
        mov si, name
        mov di, fcb
        push cs
        pop es
        mov ax, 0x2901
        int 0x21
        EXPECT al, 0
        EXPECT si, name + 8
        CASE 2
        mov dx, fcb
        DOS 0x16
        EXPECT al, 0
        mov word [REC_SIZE], 16
        CASE 3                          ; three records of 16 bytes
        mov cx, 3
.write: push cx
        mov al, cl
        add al, '0'
        mov di, dta
        mov cx, 16
        rep stosb
        mov dx, fcb
        DOS 0x15
        pop cx
        EXPECT al, 0
        loop .write
        mov ax, [FILE_SIZE]
        EXPECT ax, 48
        mov dx, fcb
        DOS 0x10
        EXPECT al, 0
        CASE 4                          ; open again: record size 128
        mov dx, fcb
        DOS 0x0f
        EXPECT al, 0
        mov ax, [REC_SIZE]
        EXPECT ax, 128
        mov ax, [FILE_SIZE]
        EXPECT ax, 48
        mov word [REC_SIZE], 16
        mov byte [CUR_REC], 0           ; opening leaves the record to us
        CASE 5
        mov dx, fcb
        DOS 0x14
        EXPECT al, 0
        mov al, [dta]
        EXPECT al, '3'
        CASE 6                          ; random record 2, current record kept
        mov word [RANDOM], 2
        mov dx, fcb
        DOS 0x21
        EXPECT al, 0
        mov al, [dta]
        EXPECT al, '1'
        mov al, [CUR_REC]
        EXPECT al, 2
        CASE 7                          ; 48 bytes are 3 records of 16
        mov dx, fcb
        DOS 0x23
        EXPECT al, 0
        mov ax, [RANDOM]
        EXPECT ax, 3
        CASE 8                          ; record 1 of 32 bytes: only 16 are there
        mov word [REC_SIZE], 32
        mov byte [CUR_REC], 1
        mov dx, fcb
        DOS 0x14
        EXPECT al, 3
        mov al, [dta + 16]
        EXPECT al, 0
        CASE 9                          ; a block of two 16-byte records from 0
        mov word [REC_SIZE], 16
        mov word [RANDOM], 0
        mov cx, 2
        mov dx, fcb
        DOS 0x27
        EXPECT al, 0
        EXPECT cx, 2
        mov al, [dta + 16]
        EXPECT al, '2'
        mov ax, [RANDOM]
        EXPECT ax, 2
        mov dx, fcb
        DOS 0x10
        CASE 10
        mov dx, fcb
        DOS 0x13
        EXPECT al, 0
        mov dx, fcb
        DOS 0x0f
        EXPECT al, 0xff
        END_CASES

name:   db 'RECS.DAT', 0
fcb:    times 37 db 0
dta:    times 128 db 0
