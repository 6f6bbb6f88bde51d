; A .COM program for the smoke tests: writes a line in bright white on red
; (a colour the prompt never shows) through DOS and waits, so that a host's
; screenshot shows it.
org 100h
  mov ah, 9
  mov dx, message
  int 21h
.wait:
  sti
  hlt
  jmp .wait
message db 27, '[1;37;41m', 'HELLO FROM A VORLEN .COM PROGRAM', 27, '[0m', 13, 10, '$'
