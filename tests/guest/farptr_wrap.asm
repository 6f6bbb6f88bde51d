; Real-mode operands of two parts at the top of a 64 KB segment: the
; second part's offset wraps to the bottom of the same segment, as on the
; 80286, and segment base + 10000h (which holds 7000h here) is never read.
; The data segment is 2000h: a far pointer or a pair of bounds at FFFEh
; (FFFCh with 32-bit parts) takes its second part from offset 0000h.
;   1  LES, LDS, LFS, LGS, LSS with 16-bit offsets
;   2  LES with a 32-bit offset at FFFCh
;   3  through BP+SI (the stack segment) and with a segment override
;   4  BOUND, 16-bit and 32-bit: the upper bound 5678h from 0000h
;   5  CALL FAR and JMP FAR through memory at FFFEh
%include "check.inc"

DATA    equ 0x2000

start:  cli
        mov ax, DATA + 0x1000           ; base + 10000h
        mov ds, ax
        mov dword [0x0000], 0x00007000
        mov ax, DATA
        mov ds, ax
        mov word [0xfffe], 0x1234       ; offset (later the lower bound)
        mov dword [0x0000], 0x00005678  ; selector (later the upper bound)
        xor ax, ax
        mov es, ax
        SET_VECTOR 5, bound_fault

        CASE 1
        les ax, [0xfffe]
        mov cx, es
        EXPECT cx, 0x5678
        EXPECT ax, 0x1234
        mov bx, 0xfffe
        lfs cx, [bx]
        mov dx, fs
        EXPECT dx, 0x5678
        EXPECT cx, 0x1234
        xor cx, cx
        lgs cx, [bx]
        mov dx, gs
        EXPECT dx, 0x5678
        EXPECT cx, 0x1234
        mov si, ss
        mov di, sp
        lss cx, [bx]
        mov dx, ss
        mov ss, si
        mov sp, di
        EXPECT dx, 0x5678
        EXPECT cx, 0x1234
        lds cx, [bx]
        mov dx, ds
        mov ax, DATA
        mov ds, ax
        EXPECT dx, 0x5678
        EXPECT cx, 0x1234

        CASE 2                          ; offset dword at FFFCh
        mov dword [0xfffc], 0x87654321
        o32 les eax, [0xfffc]
        mov cx, es
        EXPECT cx, 0x5678
        EXPECT eax, 0x87654321
        mov word [0xfffe], 0x1234

        CASE 3                          ; [BP+SI] in SS, [ES:BX+DI]
        mov cx, ss
        mov dx, sp
        mov ax, DATA
        mov ss, ax
        mov bp, 0xfff0
        mov si, 0x000e
        les ax, [bp + si]
        mov ss, cx
        mov sp, dx
        mov cx, es
        EXPECT cx, 0x5678
        EXPECT ax, 0x1234
        xor ax, ax
        mov ds, ax
        mov ax, DATA
        mov es, ax
        mov di, 0xfff0
        mov bx, 0x000e
        lfs ax, [es:bx + di]
        mov cx, DATA
        mov ds, cx
        mov cx, fs
        EXPECT cx, 0x5678
        EXPECT ax, 0x1234
        xor ax, ax
        mov es, ax

        CASE 4                          ; bounds 10 .. 5678h
        mov word [0xfffe], 10
        mov ax, 0x5000
        bound ax, [0xfffe]
        mov word [cs:resume], .b16
        mov ax, 0x6000                  ; above 5678h, below 7000h
        bound ax, [0xfffe]
        jmp fail
.b16:   mov dword [0xfffc], 10
        mov eax, 0x5000
        bound eax, [0xfffc]
        mov word [cs:resume], .b32
        mov eax, 0x6000
        bound eax, [0xfffc]
        jmp fail
.b32:

        CASE 5                          ; CALL FAR and JMP FAR at FFFEh
        mov word [0xfffe], far_sub
        mov word [0x0000], cs
        xor ax, ax
        call far [0xfffe]
        EXPECT ax, 0x5a5a
        mov word [0xfffe], .after
        mov bx, 0xfffe
        jmp far [bx]
        jmp fail
.after: mov ax, cs
        EXPECT ax, 0x1000

        END_CASES

far_sub:
        mov ax, 0x5a5a
        retf

; #BR: resume at [resume].
bound_fault:
        push bp
        mov bp, sp
        push ax
        mov ax, [cs:resume]
        mov [bp + 2], ax
        pop ax
        pop bp
        iret

resume: dw 0
