; Faults the decoder raises: #DE from DIV, IDIV and AAM (IDIV of the most
; negative value by -1 included), #UD for invalid forms (8Fh, C6h and C7h
; with reg fields other than 0 among them, and the FPU forms of the P6),
; #BR, #GP for an endless run of prefixes, LOCK where the instruction does
; not allow it or its destination is a register, and the software
; interrupts; LOCK as a prefix whose neighbours apply. The handlers record
; the vector and the pushed IP, then resume at [resume].
%include "check.inc"

; FAULT vector, instruction...: the instruction must raise vector with
; the pushed IP at its first byte, and leave AX as it was.
%macro FAULT 2+
        mov word [cs:resume], %%after
        mov byte [cs:seen], 0xff
        push ax
%%at:   %2
        jmp fail
%%after:
        pop dx
        EXPECT ax, dx
        mov dl, [cs:seen]
        EXPECT dl, %1
        mov dx, [cs:fault_ip]
        EXPECT dx, %%at
%endmacro

start:
        xor ax, ax
        mov es, ax
%assign v 0
%rep 22
        SET_VECTOR v, handler_ %+ v
%assign v v + 1
%endrep
        SET_VECTOR 0x21, handler_33
        mov ax, ds
        mov es, ax

        CASE 1                          ; DIV BL: quotient too big
        mov ax, 0x0100
        mov bl, 1
        FAULT 0, div bl

        CASE 2                          ; DIV by zero
        xor cx, cx
        FAULT 0, div cx

        CASE 3                          ; IDIV: -2^31 / -1
        mov eax, 0x80000000
        mov edx, 0xffffffff
        mov ecx, -1
        FAULT 0, idiv ecx

        CASE 4                          ; IDIV: EDX:EAX = -2^63, by -1
        xor eax, eax
        mov edx, 0x80000000
        mov ecx, -1
        FAULT 0, idiv ecx

        CASE 5                          ; IDIV word: -2^31 / -1
        xor ax, ax
        mov dx, 0x8000
        mov cx, -1
        FAULT 0, idiv cx

        CASE 6                          ; IDIV byte: -128 / -1, with a prefix
        mov ax, -128
        mov bl, -1
        FAULT 0, {db 0x2e, 0xf6, 0xfb}  ; cs: idiv bl

        CASE 7                          ; AAM 0
        mov ax, 0x1234
        FAULT 0, {db 0xd4, 0x00}

        CASE 8                          ; FE /2 - /6 are invalid
        FAULT 6, {db 0xfe, 0xd0}
        FAULT 6, {db 0xfe, 0x37}

        CASE 9                          ; 0F BA /0 - /3 are invalid
        FAULT 6, {db 0x0f, 0xba, 0xc3, 0x00}
        FAULT 6, {db 0x66, 0x0f, 0xba, 0x1f, 0x05}

        CASE 10                         ; UD2, 0F FF, 0F 66, FF /7, LEA reg, LES reg
        FAULT 6, {db 0x0f, 0x0b}
        FAULT 6, {db 0x0f, 0xff}
        FAULT 6, {db 0x0f, 0x66}
        FAULT 6, {db 0xff, 0xf8}
        FAULT 6, {db 0x8d, 0xc0}
        FAULT 6, {db 0xc4, 0xc0}
        FAULT 6, {db 0x8e, 0xc8}        ; MOV CS, AX

        CASE 11                         ; BOUND out of range
        mov word [bounds], 10
        mov word [bounds + 2], 20
        mov cx, 21
        FAULT 5, bound cx, [bounds]

        CASE 12                         ; 15 prefixes: #GP; 14 still run
        FAULT 13, {db 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x90}
        times 14 db 0x3e
        nop

        CASE 13                         ; INT n and INTO are traps: IP after them
        mov word [cs:resume], .c13a
        int 0x21
        jmp fail
.c13a:  mov dl, [cs:seen]
        EXPECT dl, 0x21
        mov al, 0x7f
        add al, 1
        mov word [cs:resume], .c13b
        into
        jmp fail
.c13b:  mov dl, [cs:seen]
        EXPECT dl, 4

        CASE 14                         ; prefixes before and after LOCK apply
        mov dword [lockvar], 0x00010001
        mov eax, 0x00010001
        mov bx, lockvar
        db 0x66, 0xf0, 0x01, 0x07       ; o32 lock add [bx], eax
        mov edx, [lockvar]
        EXPECT edx, 0x00020002
        mov ax, ds                      ; ES one paragraph up: ES:(BX - 16) = DS:BX
        inc ax
        mov es, ax
        sub bx, 16
        db 0x26, 0xf0, 0x66, 0x83, 0x07, 0x01   ; es: lock o32 add dword [bx], 1
        mov edx, [lockvar]
        EXPECT edx, 0x00020003
        db 0xf0, 0x26, 0xf6, 0x17       ; lock es: not byte [bx]
        mov edx, [lockvar]
        EXPECT edx, 0x000200fc
        mov ax, ds
        mov es, ax
        mov ebx, lockvar
        mov ax, 0x0100
        db 0x67, 0xf0, 0x01, 0x03       ; a32 lock add [ebx], ax
        mov edx, [lockvar]
        EXPECT edx, 0x000201fc
        mov al, 0x11
        db 0xf0, 0xf0, 0x86, 0x07       ; lock lock xchg [bx], al
        EXPECT al, 0xfc
        mov dl, [lockvar]
        EXPECT dl, 0x11
        mov cx, 9
        db 0xf0, 0x0f, 0xab, 0x0f       ; lock bts [bx], cx
        mov edx, [lockvar]
        EXPECT edx, 0x00020311

        CASE 15                         ; LOCK: #UD for register destinations and other instructions
        FAULT 6, {db 0xf0, 0x01, 0xc0}          ; lock add ax, ax
        FAULT 6, {db 0xf0, 0x03, 0x07}          ; lock add ax, [bx]
        FAULT 6, {db 0xf0, 0x90}                ; lock nop
        FAULT 6, {db 0xf0, 0x8b, 0x07}          ; lock mov ax, [bx]
        FAULT 6, {db 0x2e, 0xf0, 0x39, 0x07}    ; cs: lock cmp [bx], ax
        FAULT 6, {db 0xf0, 0xf3, 0xa4}          ; lock rep movsb
        FAULT 6, {db 0xf0, 0x0f, 0xa3, 0x07}    ; lock bt [bx], ax
        FAULT 6, {db 0xf0, 0xfe, 0xc0}          ; lock inc al
        mov edx, [lockvar]
        EXPECT edx, 0x00020311

        CASE 16                         ; 8Fh, C6h, C7h exist only with reg field 0
        mov dword [lockvar], 0x12345678
        mov bx, lockvar
        FAULT 6, {db 0x8f, 0xc8}                ; pop ax with reg 1
        FAULT 6, {db 0x8f, 0x3f}                ; pop [bx] with reg 7
        FAULT 6, {db 0xc6, 0x0f, 0x55}          ; mov byte [bx], 55h with reg 1
        FAULT 6, {db 0xc6, 0xf8, 0x55}          ; reg 7, register form
        FAULT 6, {db 0xc7, 0x17, 0x34, 0x12}    ; mov word [bx], 1234h with reg 2
        FAULT 6, {db 0x66, 0xc7, 0x2f, 1, 2, 3, 4}      ; o32, reg 5
        mov edx, [lockvar]
        EXPECT edx, 0x12345678
        push word 0x4321                ; the /0 forms still run
        db 0x8f, 0x07                   ; pop word [bx]
        mov edx, [lockvar]
        EXPECT edx, 0x12344321
        db 0xc6, 0x07, 0x99             ; mov byte [bx], 99h
        mov edx, [lockvar]
        EXPECT edx, 0x12344399

        CASE 17                         ; the P6's FPU forms (and IIT's in them)
        fninit
        FAULT 6, {db 0xda, 0xc1}        ; FCMOVB
        FAULT 6, {db 0xdb, 0xd9}        ; FCMOVNU
        FAULT 6, {db 0xdb, 0xe8}        ; FUCOMI (IIT's FSBP0)
        FAULT 6, {db 0xdb, 0xf1}        ; FCOMI (IIT's F4X4)
        FAULT 6, {db 0xdf, 0xef}        ; FUCOMIP
        FAULT 6, {db 0xdf, 0xf7}        ; FCOMIP
        db 0xdb, 0xe4                   ; FNSETPM: no effect on a 387
        db 0xdb, 0xe0                   ; FNENI
        fnop

        END_CASES

; Handlers: vector into seen, the pushed IP into fault_ip, then resume.
%assign v 0
%rep 22
handler_ %+ v:
        mov byte [cs:seen], v
        jmp to_resume
%assign v v + 1
%endrep
handler_33:
        mov byte [cs:seen], 0x21
to_resume:
        push bp
        mov bp, sp
        push ax
        mov ax, [bp + 2]
        mov [cs:fault_ip], ax
        mov ax, [cs:resume]
        mov [bp + 2], ax
        pop ax
        pop bp
        iret

resume: dw 0
fault_ip: dw 0
seen:   db 0
bounds: dd 0
lockvar: dd 0
