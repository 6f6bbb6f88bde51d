; Volume labels as LABEL programs write them on the current drive, whose
; label is OLDLABEL. Command line " 1": an extended FCB with the volume
; attribute creates NEWLABEL over it (no delete first). " 2": an extended
; FCB delete removes the label. " 3": handle creates with attribute 08h
; make HANDLE, then SECOND in its place. Each step checks that one label
; is left (or none) with FCB and handle searches.
%include "dos.inc"

start:  cld
        mov bx, 0x1000
        DOS 0x4a
        mov al, [0x82]                  ; before the searches write the DTA there
        mov [step], al
        CASE 1                          ; the old label is there
        mov si, wild
        call fcb_name
        mov dx, xfcb
        DOS 0x11
        EXPECT al, 0
        mov si, oldname
        call dta_is
        mov al, [step]
        cmp al, '1'
        je step1
        cmp al, '2'
        je step2
        jmp step3

step1:  CASE 10                         ; created over the old one
        mov si, newname
        call fcb_name
        mov dx, xfcb
        DOS 0x16
        EXPECT al, 0
        mov dx, xfcb
        DOS 0x10
        EXPECT al, 0
        mov si, newname
        call one_label
        jmp done

step2:  CASE 20                         ; deleted
        mov si, wild
        call fcb_name
        mov dx, xfcb
        DOS 0x13
        EXPECT al, 0
        CASE 21
        mov si, wild
        call fcb_name
        mov dx, xfcb
        DOS 0x11
        EXPECT al, 0xff
        jmp done

step3:  CASE 30                         ; a handle create makes the label
        mov dx, handle1
        mov cx, 0x08
        DOS 0x3c
        EXPECT_NO_CARRY
        mov bx, ax
        DOS 0x3e
        EXPECT_NO_CARRY
        mov si, hname1
        call one_label
        CASE 31                         ; and a second one replaces it
        mov dx, handle2
        mov cx, 0x08
        DOS 0x3c
        EXPECT_NO_CARRY
        mov bx, ax
        DOS 0x3e
        mov si, hname2
        call one_label
        CASE 32                         ; the handle search sees the same
        mov dx, allfiles
        mov cx, 0x08
        DOS 0x4e
        EXPECT_NO_CARRY
        mov si, handle2
        mov di, 0x80 + 0x1e
        mov cx, 7
        repe cmpsb
        je .same
        jmp fail
.same:  DOS 0x4f
        EXPECT_CARRY
done:   END_CASES

; The 11 bytes at SI into the extended FCB's name.
fcb_name:
        push cs
        pop es
        mov di, xfcb + 8
        mov cx, 11
        rep movsb
        ret

; The FCB search result in the DTA (PSP:80h, extended) names the 11 bytes
; at SI, else fail.
dta_is: mov di, 0x80 + 8
        push cs
        pop es
        mov cx, 11
        repe cmpsb
        je .ok
        jmp fail
.ok:    ret

; Exactly one label, the 11 bytes at SI.
one_label:
        push si
        mov si, wild
        call fcb_name
        mov dx, xfcb
        DOS 0x11
        EXPECT al, 0
        pop si
        call dta_is
        mov dx, xfcb
        DOS 0x12
        EXPECT al, 0xff
        ret

xfcb:   db 0xff, 0, 0, 0, 0, 0, 0x08    ; extended header: the volume attribute
        db 0                            ; default drive
        times 11 db ' '
        times 25 db 0
wild:   db "???????????"
oldname: db "OLDLABEL   "
newname: db "NEWLABEL   "
hname1: db "HANDLE     "
hname2: db "SECOND     "
handle1: db "HANDLE", 0
handle2: db "SECOND", 0
allfiles: db "*.*", 0
step:   db 0
