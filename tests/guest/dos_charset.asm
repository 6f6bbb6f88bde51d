; A .COM program for the code page pictures: mode 03h, the cursor off, all
; 256 characters in 16 rows of 16 (two columns apart) in light grey on
; black from row 4, then it waits so that a screenshot shows them.
org 100h
  mov ax, 0003h
  int 10h
  mov ah, 01h
  mov cx, 2000h
  int 10h
  mov ax, 0b800h
  mov es, ax
  xor bx, bx                    ; the character code
.char:
  mov ax, bx
  shr ax, 4
  add ax, 4
  mov cx, 160
  mul cx
  mov di, ax                    ; row 4 + code / 16
  mov ax, bx
  and ax, 0fh
  shl ax, 2
  add ax, 48
  add di, ax                    ; column 24 + 2 x (code mod 16)
  mov al, bl
  mov ah, 07h
  stosw
  inc bx
  cmp bx, 256
  jb .char
.wait:
  sti
  hlt
  jmp .wait
