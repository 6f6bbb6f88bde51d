; CHDIR (INT 21h 3Bh) with a trailing backslash, as DOS utilities build the
; paths: taken on a directory, refused on a file and on a missing
; directory. Run from the root of C:, which holds SRC\SUB1 and SRC\A.TXT.
%include "dos.inc"

start:  cld
        CASE 1                          ; absolute, trailing backslash
        mov dx, sub1_abs
        DOS 0x3b
        EXPECT_NO_CARRY
        CASE 2                          ; the current directory is SRC\SUB1
        mov di, sub1_name
        call cwd_is
        CASE 3                          ; the root
        mov dx, root
        DOS 0x3b
        EXPECT_NO_CARRY
        CASE 4                          ; relative, trailing backslash
        mov dx, src_rel
        DOS 0x3b
        EXPECT_NO_CARRY
        mov di, src_name
        call cwd_is
        CASE 5                          ; a file is no directory
        mov dx, file_dir
        DOS 0x3b
        EXPECT_CARRY
        EXPECT ax, 3
        CASE 6                          ; nor is a missing name
        mov dx, missing
        DOS 0x3b
        EXPECT_CARRY
        EXPECT ax, 3
        CASE 7                          ; and the directory stayed SRC
        mov di, src_name
        call cwd_is
        mov dx, root
        DOS 0x3b
        END_CASES

; Fails unless the current directory of the current drive is the text at DI.
cwd_is: mov si, cwd
        xor dl, dl
        DOS 0x47
        jc .failed
        mov si, cwd
        jmp same
.failed: mov [cs:got], ax
        jmp fail

; Compares the NUL-terminated texts at SI and DI; fails when they differ.
same:   mov al, [si]
        cmp al, [di]
        jne .differ
        inc si
        inc di
        test al, al
        jnz same
        ret
.differ: mov [cs:got], al
        jmp fail

sub1_abs:  db "C:\SRC\SUB1\", 0
sub1_name: db "SRC\SUB1", 0
root:      db "\", 0
src_rel:   db "SRC\", 0
src_name:  db "SRC", 0
file_dir:  db "C:\SRC\A.TXT\", 0
missing:   db "C:\SRC\NONE\", 0
cwd:       times 68 db 0
