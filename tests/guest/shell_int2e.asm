; A .COM program for the shell's tests: passes a command line to the first
; shell through INT 2Eh (which does not keep the caller's stack), then
; writes "after" to standard output.
org 100h
  mov [cs:saved_sp], sp
  mov [cs:saved_ss], ss
  mov si, command
  int 2eh
  cli
  mov ss, [cs:saved_ss]
  mov sp, [cs:saved_sp]
  sti
  push cs
  pop ds
  mov ah, 40h
  mov bx, 1
  mov cx, after_len
  mov dx, after
  int 21h
  mov ax, 4c00h
  int 21h
saved_sp dw 0
saved_ss dw 0
command db command_len
command_text db 'ECHO FROM INT2E> C:\INT2E.TXT'
command_len equ $ - command_text
  db 13
after db 'after', 13, 10
after_len equ $ - after
