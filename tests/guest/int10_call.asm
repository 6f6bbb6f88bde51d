; The stubs the video BIOS tests run from: at 0, one INT 10h with the
; registers the test set, then the pass stop; at 10h, CX turns of a LOOP
; (the test's way of letting emulated time pass), then the pass stop.
%include "realmode.inc"
        bits 16
        org 0
        int 0x10
        STOP 1
        times 0x10 - ($ - $$) db 0x90
.wait:  loop .wait
        STOP 1
