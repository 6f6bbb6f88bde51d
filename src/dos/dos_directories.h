// Drive- and directory-level DOS services: current drive and directories,
// make, remove and change directory, rename and delete, attributes,
// directory search into the DTA, free space, and the DOS upper-case map.
#pragma once

#include <cstdint>

// Drive numbers count from 0 (A:); where a service takes a drive code,
// 0 is the current drive and 1 is A:.
uint8_t DOS_GetDefaultDrive();
// A: and B: are accepted unmounted; other absent drives change nothing.
void DOS_SetDefaultDrive(uint8_t drive);
// Only mounted drives.
bool DOS_SetDrive(uint8_t drive);
// buffer holds DOS_PATHLENGTH bytes.
bool DOS_GetCurrentDir(uint8_t drive, char* buffer);
bool DOS_ChangeDir(const char* dir);
bool DOS_MakeDir(const char* dir);
bool DOS_RemoveDir(const char* dir);
bool DOS_Rename(const char* oldname, const char* newname);
bool DOS_UnlinkFile(const char* name);
bool DOS_GetFileAttr(const char* name, uint16_t* attr);
bool DOS_SetFileAttr(const char* name, uint16_t attr);
bool DOS_FileExists(const char* name);
// Whether the directory part of a path exists.
bool PathExists(const char* name);
bool DOS_FindFirst(const char* search, uint16_t attr, bool fcb_findfirst = false);
bool DOS_FindNext();
bool DOS_GetFreeDiskSpace(uint8_t drive, uint16_t* bytes, uint8_t* sectors, uint16_t* clusters, uint16_t* free);
// Also loads the guest's DS:BX with the drive's media id byte.
bool DOS_GetAllocationInfo(uint8_t drive, uint16_t* bytes, uint8_t* sectors, uint16_t* clusters);
uint8_t DOS_ToUpper(uint8_t chr);
