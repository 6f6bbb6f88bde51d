; The identification of cpu_ident.inc on the bare machine: the answers at
; offset 10h (processor class, maker, CPUID, coprocessor, vendor text),
; then the pass stop.
%include "check.inc"
        times 0x10 - ($ - $$) db 0      ; id_result, the include's first bytes
%include "cpu_ident.inc"

start:  call identify
        END_CASES
