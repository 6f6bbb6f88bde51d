; Interrupt and exception handlers for the decoder fuzz, one flat blob
; loaded at F0000h (ROM on the bare machine, so the fuzzed code cannot
; rewrite it). Every handler resumes one byte past the address it was
; given, so a random instruction stream goes on after any fault or
; interrupt; a double fault halts.
;   F0000h  real mode, every vector (F000:0000)
;   F1000h  protected mode, vector v at F1000h + 16 v (32-bit, ring 0)
;   F2000h  page fault: sets present, write and user in the directory and
;           table entries of CR2 (the tables reached through their
;           linear addresses), then resumes at the faulting instruction
;   F2100h  call gate target: a far return
        org 0xf0000

bits 16
        push bp
        mov bp, sp
        inc word [bp+2]
        pop bp
        iret

        times 0x1000 - ($ - $$) db 0xf4
bits 32
%assign v 0
%rep 256
  %if v == 8
        hlt
  %elif v == 14
        jmp pf_handler
  %else
    %if v == 10 || v == 11 || v == 12 || v == 13 || v == 17
        add esp, 4
    %endif
        inc dword [esp]
        iretd
  %endif
        times 0x1000 + 16 * (v + 1) - ($ - $$) db 0xf4
  %assign v v + 1
%endrep

pf_handler:
        push eax
        push ebx
        push ecx
        push ds
        push byte 0x10
        pop ds
        mov eax, cr2
        mov ebx, cr3
        and ebx, 0xfffff000
        mov ecx, eax
        shr ecx, 22
        lea ebx, [ebx+ecx*4]
        or dword [ebx], 7
        mov ebx, [ebx]
        and ebx, 0xfffff000
        mov ecx, eax
        shr ecx, 12
        and ecx, 0x3ff
        or dword [ebx+ecx*4], 7
        pop ds
        pop ecx
        pop ebx
        pop eax
        add esp, 4
        iretd

        times 0x2100 - ($ - $$) db 0xf4
        retf
