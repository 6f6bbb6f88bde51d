// The CD-ROM extension (the MSCDEX conventions, version 2.23): up to seven
// adjacent drive letters served as CD-ROM sub-units by CDROM_Interface
// objects, the "MSCD001 " device driver linked into the guest's device
// chain, the DOS character device MSCD001 for the IOCTL blocks, and INT 2Fh
// AX=15xxh. dos_mscdex.cpp holds the drive table and the driver,
// dos_mscdex_api.cpp the INT 2Fh interface, the volume descriptor and
// directory services, and the functions the drives call.
//
// Departures, each for a fault the plain design has:
// - Every sub-unit number from a request header, an IOCTL block or a
//   caller is checked against the drives present before any table is
//   indexed.
// - Removing the first drive moves the image table down with the records,
//   as adding one at the front moves it up, so sub-units and images stay
//   in step.
// - The device-chain walk and the 150Fh directory walk are bounded; a disc
//   with neither an ISO 9660 nor a High Sierra descriptor fails 150Fh with
//   an error instead of ending the emulation.
#pragma once

#include <cstdint>
#include <string>

#include "drives/cdrom.h"
#include "runtime/types.h"

class Section;

constexpr uint16_t MSCDEX_VERSION = 0x0217;  // 2.23
constexpr Bitu MSCDEX_MAX_DRIVES = 8;        // sub-unit slots; seven are used

// MSCDEX_AddDrive results.
enum : int {
  MSCDEX_DRIVE_ADDED = 0,
  MSCDEX_NOT_ADJACENT = 1,
  MSCDEX_INTERFACE_FAILED = 3,
  MSCDEX_TOO_MANY_DRIVES = 4,
  MSCDEX_DIRECTORY_ADDED = 5,
  MSCDEX_UNKNOWN_MOUNT = 6,
};

class CMscdex {
public:
  CMscdex();
  ~CMscdex();
  CMscdex(CMscdex const&) = delete;
  CMscdex& operator=(CMscdex const&) = delete;

  struct TDriveInfo {
    uint8_t drive = 0;      // 0 = A:
    uint8_t physDrive = 0;  // upper-cased first character of the mounted path
    bool audioPlay = false;
    bool audioPaused = false;
    uint32_t audioStart = 0;   // sector of the last play, or where it was paused
    uint32_t audioLength = 0;  // sectors of the last play
    bool lastResult = true;
    SCtrl audioCtrl;
  };

  int AddDrive(uint8_t drive, const char* physicalPath, uint8_t& subUnit);
  bool RemoveDrive(uint8_t drive);
  bool HasDrive(uint8_t drive) const;
  bool IsValidDrive(uint8_t drive) const { return HasDrive(drive); }
  // FFh when none.
  uint8_t GetSubUnit(uint8_t drive) const;
  bool ValidSubUnit(uint8_t subUnit) const { return subUnit < numDrives && cdrom[subUnit]; }
  void ReplaceDrive(CDROM_Interface* newCdrom, uint8_t subUnit);
  uint16_t GetNumDrives() const { return numDrives; }
  uint16_t GetFirstDrive() const { return numDrives ? dinfo[0].drive : 0; }
  uint16_t GetDeviceHeaderSeg() const { return rootDriverHeaderSeg; }
  CDROM_Interface* Interface(uint8_t subUnit) const { return ValidSubUnit(subUnit) ? cdrom[subUnit] : nullptr; }
  TDriveInfo& Drive(uint8_t subUnit) { return dinfo[subUnit]; }

  PhysAddr GetDefaultBuffer();
  PhysAddr GetTempBuffer();

  bool GetCDInfo(uint8_t subUnit, uint8_t& tr1, uint8_t& tr2, SMSF& leadOut);
  bool GetTrackInfo(uint8_t subUnit, uint8_t track, uint8_t& attr, SMSF& start);
  bool GetSubChannelData(uint8_t subUnit, uint8_t& attr, uint8_t& track, uint8_t& index, SMSF& rel, SMSF& abs);
  bool GetAudioStatus(uint8_t subUnit, bool& playing, bool& pause, SMSF& start, SMSF& end);
  bool GetCurrentPos(uint8_t subUnit, SMSF& pos);
  uint32_t GetVolumeSize(uint8_t subUnit);
  bool GetUPC(uint8_t subUnit, uint8_t& attr, std::string& upc);
  bool GetMediaStatus(uint8_t subUnit, bool& media, bool& changed, bool& trayOpen);
  bool GetMediaStatus(uint8_t subUnit, uint8_t& status);
  uint32_t GetDeviceStatus(uint8_t subUnit);
  uint16_t GetStatusWord(uint8_t subUnit, uint16_t status);
  bool LoadUnloadMedia(uint8_t subUnit, bool unload);
  void InitNewMedia(uint8_t subUnit);
  bool ChannelControl(uint8_t subUnit, SCtrl ctrl);
  bool GetChannelControl(uint8_t subUnit, SCtrl& ctrl);
  bool PlayAudioSector(uint8_t subUnit, uint32_t start, uint32_t length);
  bool PlayAudioMSF(uint8_t subUnit, uint32_t start, uint32_t length);
  bool ResumeAudio(uint8_t subUnit);
  bool StopAudio(uint8_t subUnit);
  // Cooked or raw sectors into guest memory, the CPU charged for them.
  bool ReadSectors(uint8_t subUnit, bool raw, uint32_t sector, uint16_t num, PhysAddr data);
  bool ReadSectorsMSF(uint8_t subUnit, bool raw, uint32_t start, uint16_t num, PhysAddr data);

  // dos_mscdex_api.cpp
  bool GetDrives(PhysAddr data);
  bool GetDriverInfo(PhysAddr data);
  bool ReadVTOC(uint16_t drive, uint16_t volume, PhysAddr data, uint16_t& offset, uint16_t& error);
  bool GetVolumeName(uint8_t subUnit, char* name);
  bool GetFileName(uint16_t drive, uint16_t pos, PhysAddr data);
  bool GetDirectoryEntry(uint16_t drive, bool copyFlag, PhysAddr pathname, PhysAddr buffer, uint16_t& error);
  bool SendDriverRequest(uint16_t drive, PhysAddr data);
  // By drive number, for 1508h.
  bool ReadSectors(uint16_t drive, uint32_t sector, uint16_t num, PhysAddr data);
  bool HasMediaChanged(uint8_t subUnit);

  int forceCD = -1;
  int interfaceChoice = 0;

private:
  void CreateDeviceHeader(uint8_t firstDrive);

  uint16_t numDrives = 0;
  uint16_t defaultBufSeg = 0;
  TDriveInfo dinfo[MSCDEX_MAX_DRIVES];
  CDROM_Interface* cdrom[MSCDEX_MAX_DRIVES] = {};
  uint16_t rootDriverHeaderSeg = 0;
  Bitu strategy_callback = 0, interrupt_callback = 0;
  SMSF leadOut[MSCDEX_MAX_DRIVES];
};

// The extension, while the "dos" section lives.
extern CMscdex* mscdex;

// Sets the sector charge on the CPU: 8192 cycles a sector.
void MSCDEX_ChargeSectors(uint32_t count);
// The driver entries (strategy, interrupt) and the request they serve.
Bitu MSCDEX_Strategy_Handler();
Bitu MSCDEX_Interrupt_Handler();
// Runs the request header at the linear address for its sub-unit.
void MSCDEX_DoRequest(PhysAddr request);
uint16_t MSCDEX_IOCTL_Input(PhysAddr buffer, uint8_t drive_unit);
uint16_t MSCDEX_IOCTL_Optput(PhysAddr buffer, uint8_t drive_unit);
// The INT 2Fh handler: true when it served the call.
bool MSCDEX_Handler();

// Drive letters in upper case ('A' = drive 0).
int MSCDEX_AddDrive(char driveLetter, const char* physicalPath, uint8_t& subUnit);
bool MSCDEX_RemoveDrive(char driveLetter);
bool MSCDEX_HasDrive(char driveLetter);
uint8_t MSCDEX_GetSubUnit(char driveLetter);
void MSCDEX_ReplaceDrive(CDROM_Interface* cdrom, uint8_t subUnit);
// name holds at least 32 bytes.
bool MSCDEX_GetVolumeName(uint8_t subUnit, char* name);
bool MSCDEX_HasMediaChanged(uint8_t subUnit);
void MSCDEX_SetCDInterface(int intNr, int forceCD);

void MSCDEX_Init(Section* section);
void MSCDEX_ShutDown(Section* section);
