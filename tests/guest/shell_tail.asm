; A .COM program for the shell's tests: writes its command tail's length
; byte as three digits, a colon and the tail's text to standard output.
org 100h
  mov al, [80h]
  xor ah, ah
  mov bl, 100
  div bl                ; AL hundreds, AH the rest
  add al, '0'
  mov [digits], al
  mov al, ah
  xor ah, ah
  mov bl, 10
  div bl
  add al, '0'
  mov [digits + 1], al
  add ah, '0'
  mov [digits + 2], ah
  mov ah, 40h
  mov bx, 1
  mov cx, 4
  mov dx, digits
  int 21h
  mov ah, 40h
  mov bx, 1
  xor ch, ch
  mov cl, [80h]
  mov dx, 81h
  int 21h
  mov ax, 4c00h
  int 21h
digits db '000:'
