; A .COM program for the keyboard layout tests: reads keys through INT 16h
; AH=00h until Enter and writes each key word as four hex digits and a
; blank through DOS, then CR LF.
org 100h
.next:
  xor ah, ah
  int 16h
  push ax
  call hex_word
  mov dl, ' '
  mov ah, 2
  int 21h
  pop ax
  cmp al, 13
  jne .next
  mov dl, 13
  mov ah, 2
  int 21h
  mov dl, 10
  int 21h
  mov ax, 4c00h
  int 21h

; AX as four hex digits.
hex_word:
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
  ret
