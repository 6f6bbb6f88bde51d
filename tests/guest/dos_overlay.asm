; An EXE image for the overlay mode (AX=4B03h): "OV", a word the loader
; relocates, "LY".
        bits 16
        section header start=0
        db 'MZ'
        dw image_bytes % 512
        dw (header_bytes + image_bytes + 511) / 512
        dw 1
        dw header_bytes / 16
        dw 0x10, 0x10
        dw 0, 0x100, 0, 0, 0
        dw relocations
        dw 0
relocations:
        dw 2, 0
        align 16, db 0
header_bytes equ $ - $$

        section image follows=header vstart=0
        db 'OV'
        dw 0x1111
        db 'LY'
image_bytes equ $ - $$
