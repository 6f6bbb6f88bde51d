; A .COM program that breaks its parent's file table and ends: every entry
; of the parent's job file table then names a file slot that does not
; exist, so the shell that started it can neither read its console nor
; open it again.
org 100h
  mov es, [0x16]         ; the parent's PSP
  mov cx, [es:0x32]      ; the entries of its job file table
  les di, [es:0x34]      ; and where the table lies
  mov al, 0xfe
  cld
  rep stosb
  mov ax, 4c00h
  int 21h
