; A boot sector for BOOT's tests: writes a line through the video BIOS and
; halts.
org 7c00h
  xor ax, ax
  mov ds, ax
  mov si, text
.next:
  lodsb
  or al, al
  jz .halt
  mov ah, 0eh
  mov bx, 7
  int 10h
  jmp .next
.halt:
  sti
  hlt
  jmp .halt
text db 'BOOTED FROM THE SECTOR', 0
times 510 - ($ - $$) db 0
dw 0aa55h
