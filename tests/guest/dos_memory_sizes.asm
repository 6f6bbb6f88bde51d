; A .COM program that writes, in decimal, the KB INT 12h reports, the free
; extended KB of XMS function 08h (DX) and the free expanded KB of EMS
; function 42h (BX x 16), one per line: the MEM tests compare them.
org 100h
  int 12h
  mov si, int12
  call line
  mov ax, 4300h
  int 2fh
  xor dx, dx
  cmp al, 80h
  jne .no_xms
  mov ax, 4310h
  int 2fh
  mov [xms_entry], bx
  mov [xms_entry + 2], es
  mov ah, 08h
  call far [xms_entry]
.no_xms:
  mov ax, dx
  mov si, xms
  call line
  mov ah, 42h
  int 67h
  mov ax, bx
  mov cl, 4
  shl ax, cl
  mov si, ems
  call line
  mov ax, 4c00h
  int 21h

; The name at SI ($-ended), a blank, AX in decimal, CR LF.
line:
  push ax
  mov dx, si
  mov ah, 9
  int 21h
  pop ax
  xor cx, cx
  mov bx, 10
.divide:
  xor dx, dx
  div bx
  push dx
  inc cx
  test ax, ax
  jnz .divide
.print:
  pop dx
  add dl, '0'
  mov ah, 2
  int 21h
  loop .print
  mov ah, 9
  mov dx, crlf
  int 21h
  ret

xms_entry dd 0
int12 db 'INT12 $'
xms db 'XMS $'
ems db 'EMS $'
crlf db 13, 10, '$'
