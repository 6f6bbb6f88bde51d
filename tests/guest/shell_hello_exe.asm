; A small MZ program for the shell's tests: writes a line and ends with
; return code 7.
header:
  dw 'MZ'
  dw file_size % 512      ; bytes in the last page
  dw (file_size + 511) / 512  ; pages
  dw 0                    ; relocations
  dw 2                    ; header paragraphs
  dw 0, 0ffffh            ; min, max extra paragraphs
  dw 0, 100h              ; SS, SP (relative to the load segment)
  dw 0                    ; checksum
  dw 0, 0                 ; IP, CS
  dw 1ch                  ; relocation table
  dw 0                    ; overlay
  times 32 - ($ - header) db 0
code:
  push cs
  pop ds
  mov ah, 9
  mov dx, message - code
  int 21h
  mov ax, 4c07h
  int 21h
message db 'Hello from an EXE program', 13, 10, '$'
file_end:
file_size equ file_end - header
