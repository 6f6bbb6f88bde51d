; A .COM program that writes its PSP segment (its CS) as four hex digits
; and CR LF through DOS: the LOADFIX tests compare it with and without.
org 100h
  mov ax, cs
  mov cx, 4
.digit:
  rol ax, 4
  push ax
  and al, 0fh
  add al, '0'
  cmp al, '9'
  jbe .out
  add al, 'A' - '9' - 1
.out:
  mov dl, al
  mov ah, 2
  int 21h
  pop ax
  loop .digit
  mov ah, 9
  mov dx, crlf
  int 21h
  mov ax, 4c00h
  int 21h
crlf db 13, 10, '$'
