; A .COM program for the shell's tests: ends with the return code given as
; the first digit of its command tail (0 without one).
org 100h
  mov si, 81h
.skip:
  lodsb
  cmp al, ' '
  je .skip
  sub al, '0'
  cmp al, 9
  jbe .done
  xor al, al
.done:
  mov ah, 4ch
  int 21h
