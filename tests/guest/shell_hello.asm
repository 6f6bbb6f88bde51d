; A .COM program for the smoke tests: writes a line in bright colours
; through DOS and waits, so a host's screenshot shows it.
org 100h
  mov ah, 9
  mov dx, message
  int 21h
  mov cx, 0
.wait:
  sti
  hlt
  jmp .wait
message db 27, '[1;33;44m', 'HELLO FROM A VORLEN .COM PROGRAM', 27, '[0m', 13, 10, '$'
