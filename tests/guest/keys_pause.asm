; Host keys through the keyboard controller, IRQ 1 and INT 16h, then
; Pause. The test types a, Shift+B and grey Enter, presses Pause at 60 ms
; and Caps Lock at 120 ms; meanwhile the program counts its loops at
; offset 0Ch.
;   1  INT 16h AH=00h gives 1E61h, 3042h and 1C0Dh
;   2  after Pause the loop stood still until Caps Lock (the test checks
;      the count); Caps Lock ended the pause and stayed on
%include "check.inc"

spins:  dw 0
words:  times 3 dw 0

start:  xor ax, ax
        mov es, ax
        cli
        in al, 0x21
        and al, ~0x03                   ; IRQ 0 and IRQ 1
        out 0x21, al
        sti

        CASE 1
        mov di, words
        mov cx, 3
.read:  xor ah, ah
        int 0x16
        mov [di], ax
        add di, 2
        loop .read
        mov ax, [words]
        EXPECT ax, 0x1e61
        mov ax, [words + 2]
        EXPECT ax, 0x3042
        mov ax, [words + 4]
        EXPECT ax, 0x1c0d

        CASE 2
.spin:  inc word [spins]
        test byte [es:0x417], 0x40      ; Caps Lock on
        jz .spin
        mov al, [es:0x418]
        and al, 0x08
        EXPECT al, 0                    ; no longer paused
        mov ah, 0x02
        int 0x16
        and al, 0x40
        EXPECT al, 0x40
        END_CASES
