// File control block services (INT 21h AH=0Fh-17h, 21h-24h, 27h-29h): an
// FCB's file is an ordinary open file bound by its system file number.
#pragma once

#include <cstdint>

// Record status bytes.
enum : uint8_t { FCB_SUCCESS = 0, FCB_READ_NODATA = 1, FCB_READ_PARTIAL = 3, FCB_ERR_WRITE = 1 };

// 0 no wildcards, 1 wildcards, FFh an invalid drive letter; *consumed the
// characters used from the start of the string.
uint8_t FCB_Parsename(uint16_t seg, uint16_t offset, uint8_t parser, const char* string, uint16_t* consumed);
bool DOS_FCBOpen(uint16_t seg, uint16_t offset);
bool DOS_FCBCreate(uint16_t seg, uint16_t offset);
bool DOS_FCBClose(uint16_t seg, uint16_t offset);
bool DOS_FCBFindFirst(uint16_t seg, uint16_t offset);
bool DOS_FCBFindNext(uint16_t seg, uint16_t offset);
// Record recno of a transfer, at DTA + recno x record size.
uint8_t DOS_FCBRead(uint16_t seg, uint16_t offset, uint16_t recno);
uint8_t DOS_FCBWrite(uint16_t seg, uint16_t offset, uint16_t recno);
uint8_t DOS_FCBIncreaseSize(uint16_t seg, uint16_t offset);
// *numRec records from the random record; restore keeps the current
// block and record (AH=21h/22h), else the random record moves on
// (AH=27h/28h).
uint8_t DOS_FCBRandomRead(uint16_t seg, uint16_t offset, uint16_t* numRec, bool restore);
uint8_t DOS_FCBRandomWrite(uint16_t seg, uint16_t offset, uint16_t* numRec, bool restore);
bool DOS_FCBGetFileSize(uint16_t seg, uint16_t offset);
bool DOS_FCBDeleteFile(uint16_t seg, uint16_t offset);
bool DOS_FCBRenameFile(uint16_t seg, uint16_t offset);
void DOS_FCBSetRandomRecord(uint16_t seg, uint16_t offset);
