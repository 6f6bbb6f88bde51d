; An EXE with no extra paragraphs asked for, which DOS loads at the top of
; the largest free block (its PSP at the bottom). One relocation patches
; the load segment into the code; the stack lies inside the image.
        bits 16
        section header start=0
        db 'MZ'
        dw image_bytes % 512            ; bytes in the last page
        dw (header_bytes + image_bytes + 511) / 512
        dw 1                            ; relocations
        dw header_bytes / 16
        dw 0, 0                         ; no extra paragraphs: loaded high
        dw 0                            ; SS relative to the load segment
        dw stack_top                    ; SP
        dw 0                            ; checksum
        dw start                        ; IP
        dw 0                            ; CS relative
        dw relocations                  ; relocation table
        dw 0
relocations:
        dw load_segment + 1, 0
        align 16, db 0
header_bytes equ $ - $$

        section image follows=header vstart=0
start:  mov bx, 1                       ; case 1: the relocated segment
load_segment:
        mov ax, 0
        mov cx, cs
        cmp ax, cx
        jne .fail
        inc bx                          ; case 2: DS and ES hold the PSP
        mov ax, ds
        mov cx, es
        cmp ax, cx
        jne .fail
        inc bx                          ; case 3: well above the PSP
        mov dx, cs
        sub dx, ax
        cmp dx, 0x1000
        jb .fail
        inc bx                          ; case 4: the image ends at the block's end
        mov dx, cs                      ; (DOS counts whole pages, less the header)
        add dx, load_bytes / 16
        cmp dx, [es:2]
        jne .fail
        inc bx                          ; case 5: the stack as the header says
        mov ax, ss
        mov cx, cs
        cmp ax, cx
        jne .fail
        cmp sp, stack_top
        jne .fail
        mov ax, 0x4c00
        int 0x21
.fail:  mov al, bl
        mov ah, 0x4c
        int 0x21
        align 16, db 0
        times 256 db 0
stack_top:
        times 16 db 0
image_bytes equ $ - $$
load_bytes equ ((header_bytes + image_bytes + 511) / 512) * 512 - header_bytes
