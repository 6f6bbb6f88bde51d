; The boot sector of a short boot image (17 sectors, 8,704 bytes) for BOOT's
; tests: resets drive A through INT 13h, reads the image's second sector
; and writes the text it holds, then reads a sector past the image's end
; and writes whether it came as zeros; or writes what failed. Then halts.
org 7c00h
  xor ax, ax
  mov ds, ax
  mov es, ax
  mov si, no_reset
  xor ah, ah                    ; reset
  xor dl, dl
  int 13h
  jc .say
  mov si, no_read
  mov ax, 0201h                 ; C0 H0 S2
  mov cx, 0002h
  xor dx, dx
  mov bx, 8000h
  int 13h
  jc .say
  mov si, 8000h
  call print
  mov si, no_read
  mov ax, 0201h                 ; sector 17: C2 H0 S2 of the 160 KB geometry
  mov cx, 0202h
  xor dx, dx
  mov bx, 8200h
  int 13h
  jc .say
  mov si, not_zeros
  cmp word [8200h], 0
  jne .say
  cmp word [83feh], 0
  jne .say
  mov si, zeros
.say:
  call print
.halt:
  sti
  hlt
  jmp .halt

print:
  lodsb
  or al, al
  jz .done
  mov ah, 0eh
  mov bx, 7
  int 10h
  jmp print
.done:
  ret

no_reset  db 'RESET FAILED', 0
no_read   db 'READ FAILED', 0
not_zeros db ' NOT ZEROS', 0
zeros     db ' THEN ZEROS', 0
times 510 - ($ - $$) db 0
dw 0aa55h
