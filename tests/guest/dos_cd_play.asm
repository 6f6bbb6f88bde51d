; Plays three seconds of audio track 2 of the first CD-ROM drive through
; the CD-ROM extension's device requests (INT 2Fh AX=1510h): an IOCTL input
; request for the track's start, then "play audio" in Red Book addressing.
; About a second later it reads the Q channel (the block to 0000:0500h,
; the request's status word to 050Eh), after the end of the play the audio
; status (block to 0510h, status word to 051Eh); then it waits. Return
; code 1 with no CD-ROM drive, 2 when the track information fails, 3 when
; the play request fails.
        org 0x100
        mov ax, 0x1500
        xor bx, bx
        int 0x2f
        test bx, bx
        jz .none
        mov [drive], cx
        push cs
        pop es
        mov [ioctl + 16], cs
        mov cx, [drive]
        mov bx, ioctl                   ; the start of track 2
        mov ax, 0x1510
        int 0x2f
        test word [ioctl + 3], 0x8000
        jnz .no_info
        mov ax, [info + 2]              ; frame, second, minute, 0
        mov [play + 14], ax
        mov ax, [info + 4]
        mov [play + 16], ax
        mov cx, [drive]
        mov bx, play
        mov ax, 0x1510
        int 0x2f
        test word [play + 3], 0x8000
        jnz .no_play
        mov cx, 18                      ; timer ticks: about a second
        call wait_ticks
        mov byte [info], 12             ; the Q channel
        mov di, 0x500
        call query
        mov cx, 72                      ; past the end of the play
        call wait_ticks
        mov byte [info], 15             ; the audio status
        mov di, 0x510
        call query
.wait:  sti
        hlt
        jmp .wait
.none:  mov ax, 0x4c01
        int 0x21
.no_info:
        mov ax, 0x4c02
        int 0x21
.no_play:
        mov ax, 0x4c03
        int 0x21

; Waits CX timer ticks by the BIOS tick count.
wait_ticks:
        push ds
        xor ax, ax
        mov ds, ax
        sti
.tick:  mov ax, [0x46c]
.same:  hlt
        cmp ax, [0x46c]
        je .same
        loop .tick
        pop ds
        ret

; The IOCTL input request with the block in info; the block (11 bytes)
; and the status word go to 0000:DI.
query:  mov word [ioctl + 3], 0
        mov word [ioctl + 18], 11
        mov cx, [drive]
        mov bx, ioctl
        mov ax, 0x1510
        int 0x2f
        push es
        xor ax, ax
        mov es, ax
        mov si, info
        mov cx, 11
        cld
        rep movsb
        mov ax, [ioctl + 3]
        mov [es:di + 3], ax             ; DI + 11 + 3: offset 0Eh
        pop es
        ret

drive:  dw 0
ioctl:  db 26, 0, 3                     ; IOCTL input
        dw 0
        times 8 db 0
        db 0
        dw info, 0                      ; the segment is set at the start
        dw 7, 0
        dd 0
play:   db 22, 0, 132                   ; play audio
        dw 0
        times 8 db 0
        db 1                            ; Red Book addresses
        dd 0                            ; the start, from the track
        dd 75 * 3                       ; three seconds of sectors
info:   db 11, 2                        ; audio track information, track 2
        times 9 db 0
