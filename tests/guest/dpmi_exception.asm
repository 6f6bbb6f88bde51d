; A client ending through an exception, the way a DOS extender's host
; ends it: from real mode into 32-bit protected mode with paging (raw
; switch: CR0, no VCPI), a ring-0 host with a TSS and an IDT, the client at
; ring 3. The first letter of the command tail picks what the client does:
;   P  reads a page that is not present; the host's #PF handler prints its
;      dump, goes back to real mode and ends the program with INT 21h
;      AH=4Ch (return code 14, the vector);
;   G  loads DS with a ring-0 selector; the same through #GP (code 13);
;   C  the page fault is cured: the handler steps over the faulting
;      instruction and returns to ring 3; the client then ends itself with
;      INT 21h AX=4C2Ah in protected mode, which the host reflects to real
;      mode (code 42).
; Any other letter: return code 1. The dump, one line: "exception NN
; error EEEE at XXXXXXXX" (vector, error code, EIP of the fault).
        bits 16
        org 0x100

SEL_CODE0   equ 0x08
SEL_DATA0   equ 0x10
SEL_CODE3   equ 0x1b
SEL_DATA3   equ 0x23
SEL_FLAT3   equ 0x2b
SEL_TSS     equ 0x30
SEL_CODE16  equ 0x38
SEL_DATA16  equ 0x40

STACK0_TOP  equ 0xf800
STACK3_TOP  equ 0xf000
MISSING     equ 0x200000                ; linear page left not present

PG_P        equ 1
PG_W        equ 2
PG_U        equ 4

start:  mov si, 0x81
.blank: lodsb
        cmp al, ' '
        je .blank
        or al, 0x20
        mov [variant], al
        cmp al, 'p'
        je .known
        cmp al, 'g'
        je .known
        cmp al, 'c'
        je .known
        mov ax, 0x4c01
        int 0x21
.known:
        mov [rm_sp], sp
        mov [rm_entry + 2], cs
        xor eax, eax
        mov ax, cs
        shl eax, 4
        mov [base], eax
        ; Every segment but the flat one starts at the program.
        mov bx, gdt + SEL_CODE0
        mov cx, (gdt_end - gdt) / 8 - 1
.patch: cmp bx, gdt + (SEL_FLAT3 & ~7)
        je .next
        mov edx, eax
        cmp bx, gdt + SEL_TSS
        jne .set
        add edx, tss
.set:   mov [bx + 2], dx
        shr edx, 16
        mov [bx + 4], dl
        mov [bx + 7], dh
.next:  add bx, 8
        loop .patch
        mov edx, eax
        add edx, gdt
        mov [gdt_ptr + 2], edx
        mov edx, eax
        add edx, idt
        mov [idt_ptr + 2], edx

        ; Page directory and one table, 0-4 MB one to one for ring 3, but
        ; for the page at MISSING.
        mov edx, eax
        add edx, tables + 0xfff
        and edx, ~0xfff
        mov [directory], edx
        mov edi, edx
        sub edi, eax                    ; its offset in this segment
        push di
        mov cx, 1024
        xor eax, eax
        rep stosd                       ; the directory: all absent
        mov eax, PG_U | PG_W | PG_P
        mov cx, 1024
.map:   stosd
        add eax, 0x1000
        loop .map
        pop di
        mov eax, [directory]
        add eax, 0x1000 | PG_U | PG_W | PG_P
        mov [di], eax
        mov dword [di + 0x1000 + (MISSING >> 12) * 4], 0

        cli
        push word 0x0002                ; NT and IOPL clear, as DOS may leave
        popf                            ; them set (flags 7202h after EXEC)
        o32 lgdt [gdt_ptr]
        o32 lidt [idt_ptr]
        mov eax, [directory]
        mov cr3, eax
        mov eax, cr0
        or eax, 0x80000001
        mov cr0, eax
        jmp dword SEL_CODE0:pm32

        bits 32
pm32:   mov ax, SEL_DATA0
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov esp, STACK0_TOP
        mov ax, SEL_TSS
        ltr ax
        mov ax, SEL_DATA3
        mov ds, ax
        mov es, ax
        push dword SEL_DATA3
        push dword STACK3_TOP
        push dword 0x0002               ; interrupts off, IOPL 0
        push dword SEL_CODE3
        push dword client
        iretd

; ------------------------------------------------------------- ring 3
client: cmp byte [variant], 'g'
        je .gp
        mov ax, SEL_FLAT3
        mov es, ax
        mov eax, [es:MISSING]           ; 6 bytes: the cure steps over it
        mov ax, 0x4c2a
        int 0x21
.gp:    mov ax, SEL_CODE0
        mov ds, ax

; ------------------------------------------------------------- ring 0
; The exception stubs push the vector (and 0 where the chip pushes no error
; code) and go to `exception`.
%assign v 0
%rep 32
stub_ %+ v:
%if v != 8 && !(v >= 10 && v <= 14) && v != 17
        push byte 0
%endif
        push byte v
        jmp exception
%assign v v + 1
%endrep

; Stack: vector, error code, EIP, CS, EFLAGS, ESP, SS.
exception:
        mov ax, SEL_DATA0
        mov ds, ax
        pop eax
        mov [vector], al
        pop eax
        mov [fault_error], eax
        mov eax, [esp]
        mov [fault_eip], eax
        cmp byte [vector], 14
        jne .end
        cmp byte [variant], 'c'
        jne .end
        add dword [esp], 6              ; cured: step over the read
        iretd
.end:   mov ah, 0x4c
        mov al, [vector]
        mov [exit_ax], ax
        mov byte [dump], 1
        jmp to_real_mode

; INT 21h from ring 3 (AX on entry): reflected to real mode.
int21:  mov bx, SEL_DATA0
        mov ds, bx
        mov [exit_ax], ax
        jmp to_real_mode

to_real_mode:
        cli
        jmp SEL_CODE16:pm16
        bits 16
pm16:   mov ax, SEL_DATA16
        mov ds, ax
        mov es, ax
        mov fs, ax
        mov gs, ax
        mov ss, ax
        mov eax, cr0
        and eax, 0x7ffffffe
        mov cr0, eax
        jmp far [rm_entry]
real:   mov ax, cs
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, [rm_sp]
        o32 lidt [rm_idt]
        sti
        cmp byte [dump], 0
        je .exit
        mov di, dump_text + 10
        mov al, [vector]
        mov cx, 2
        call hex
        mov di, dump_text + 19
        mov eax, [fault_error]
        mov cx, 4
        call hex
        mov di, dump_text + 27
        mov eax, [fault_eip]
        mov cx, 8
        call hex
        mov dx, dump_text
        mov ah, 0x09
        int 0x21
.exit:  mov ax, [exit_ax]
        int 0x21

; The low CX digits of EAX in hex at DI, the last digit first.
hex:    add di, cx
.digit: dec di
        mov bl, al
        and bl, 0x0f
        add bl, '0'
        cmp bl, '9'
        jbe .put
        add bl, 'A' - '9' - 1
.put:   mov [di], bl
        shr eax, 4
        loop .digit
        ret

; ---------------------------------------------------------------- data
variant:    db 0
vector:     db 0
dump:       db 0
exit_ax:    dw 0
rm_sp:      dw 0
rm_entry:   dw real, 0
base:       dd 0
directory:  dd 0
fault_error: dd 0
fault_eip:  dd 0
dump_text:  db "exception ?? error ???? at ????????", 13, 10, "$"
rm_idt:     dw 0x3ff
            dd 0
gdt_ptr:    dw gdt_end - gdt - 1
            dd 0
idt_ptr:    dw idt_end - idt - 1
            dd 0

        align 8
gdt:    dq 0
        dw 0xffff, 0, 0x9a00, 0x00cf    ; 08h code, ring 0
        dw 0xffff, 0, 0x9200, 0x00cf    ; 10h data, ring 0
        dw 0xffff, 0, 0xfa00, 0x00cf    ; 18h code, ring 3
        dw 0xffff, 0, 0xf200, 0x00cf    ; 20h data, ring 3
        dw 0xffff, 0, 0xf200, 0x00cf    ; 28h flat data (base 0), ring 3
        dw 0x0067, 0, 0x8900, 0x0000    ; 30h TSS
        dw 0xffff, 0, 0x9a00, 0x0000    ; 38h 16-bit code
        dw 0xffff, 0, 0x9200, 0x0000    ; 40h 16-bit data
gdt_end:

%macro INTGATE 2                        ; handler, DPL
        dw %1, SEL_CODE0, 0x8e00 | ((%2) << 13), 0
%endmacro
idt:
%assign v 0
%rep 32
        INTGATE stub_ %+ v, 0
%assign v v + 1
%endrep
        times 0x21 - 32 dq 0
        INTGATE int21, 3
idt_end:

tss:    dd 0, STACK0_TOP, SEL_DATA0
        times 0x68 - ($ - tss) db 0

tables:                                 ; 12 KB: a directory and a table,
                                        ; 4 KB aligned somewhere in here
