; A CPU identification program in the manner of the DOS-era ones, with the
; tests of cpu_ident.inc: it prints two lines, "CPU: name" and "FPU: name".
        bits 16
        org 0x100
        jmp near start
%include "cpu_ident.inc"

start:  call identify
        mov dx, text_cpu
        call print_part
        mov al, [id_cpu]
        mov dx, name_8086
        cmp al, 0
        je .cpu
        mov dx, name_286
        cmp al, 2
        je .cpu
        mov bl, [id_maker]
        cmp bl, 3
        je .vendor
        cmp al, 3
        jne .c486
        mov dx, name_386
        cmp bl, 1
        jne .c386
        mov dx, name_nexgen
.c386:  cmp bl, 2
        jne .cpu
        mov dx, name_cyrix_slc
        jmp .cpu
.c486:  mov dx, name_486
        cmp al, 4
        jne .c586
        cmp bl, 2
        jne .cpu
        mov dx, name_cyrix_486
        jmp .cpu
.c586:  mov dx, name_pentium
        cmp al, 5
        je .cpu
        mov dx, name_p6
        jmp .cpu
.vendor:                                ; "<vendor> family N"
        mov si, id_vendor
        mov di, vendor_text
        mov cx, 12
        rep movsb
        add al, '0'
        mov [vendor_family], al
        mov dx, vendor_text
.cpu:   call print
        mov dx, text_fpu
        call print_part
        mov al, [id_fpu]
        mov dx, name_none
        cmp al, 0
        je .fpu
        mov dx, name_287
        cmp al, 2
        je .fpu
        mov dx, name_387
        cmp al, 3
        je .fpu
        mov dx, name_onchip
        cmp al, 4
        je .fpu
        mov dx, name_iit3               ; an IIT: named after the processor
        cmp byte [id_maker], 1
        jne .fpu
        mov dx, name_iit4
.fpu:   call print
        mov ax, 0x4c00
        int 0x21

; The text at DX up to "$", then CR LF; print_part without them.
print:  call print_part
        mov dx, crlf
print_part:
        mov ah, 0x09
        int 0x21
        ret

text_cpu:       db "CPU: $"
text_fpu:       db "FPU: $"
crlf:           db 13, 10, "$"
name_8086:      db "8086/8088$"
name_286:       db "80286$"
name_386:       db "Intel 80386$"
name_nexgen:    db "NexGen Nx586$"
name_cyrix_slc: db "Cyrix 486SLC$"
name_486:       db "Intel 80486$"
name_cyrix_486: db "Cyrix 486$"
name_pentium:   db "Intel Pentium$"
name_p6:        db "Intel P6$"
vendor_text:    times 12 db 0
                db " family "
vendor_family:  db "?$"
name_none:      db "none$"
name_287:       db "Intel 80287$"
name_387:       db "Intel 80387$"
name_onchip:    db "on-chip$"
name_iit3:      db "IIT 3C87$"
name_iit4:      db "IIT 4C87$"
