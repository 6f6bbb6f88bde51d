// The CD-ROM extension's drive table and device driver: drives added and
// removed at either end, the driver header in the guest's device chain
// with its strategy and interrupt entries, the requests and IOCTL blocks,
// audio play state, and the MSCD001 character device.
#include "dos/dos_mscdex.h"

#include <cctype>
#include <cstring>

#include "bios/bios_disk.h"
#include "cpu/cycles.h"
#include "dos/dos_devices.h"
#include "cpu/regs.h"
#include "dos/dos_tables.h"
#include "dos/dos_misc.h"
#include "dos/dos_structures.h"
#include "drives/cdrom_image.h"
#include "machine/mem.h"
#include "runtime/callback.h"
#include "runtime/setup.h"

// Keeps a table of CD drives, numbered as sub-units from 0, and answers a guest's driver requests
// on them. A guest reaches it through the driver header's strategy and interrupt entries or
// through the control channel of the MSCD001 device, and both lead to the same IOCTL functions.
// Per-drive methods check the sub-unit, call the drive's CD interface and usually leave the
// outcome in lastResult, which GetStatusWord turns into the request's status. AddDrive must have
// built the header before a guest can find the entries. This pointer is null before MSCDEX_Init
// and after MSCDEX_ShutDown, so the request and IOCTL functions test it first.
CMscdex* mscdex = nullptr;

namespace {

// 0x126 is 294 paragraphs, and 294 * 16 = 4704 = 2 * 2352 bytes.
constexpr uint16_t BUFFER_PARAGRAPHS = 0x126;  // two 2352-byte sector buffers
constexpr uint32_t CYCLES_PER_SECTOR = 8192;
// Offsets in the driver header's segment. The stubs are five bytes long, so the strategy stub
// fills 16h to 1Ah and the interrupt stub 1Bh to 1Fh. NO_DRIVE_ENTRY is the strategy stub's last
// byte, its RETF; moving or resizing a stub means changing it too.
constexpr uint16_t STRATEGY_ENTRY = 0x16, INTERRUPT_ENTRY = 0x1b, NO_DRIVE_ENTRY = 0x1a;
constexpr Bitu MAX_DRIVES_IN_USE = 7;
constexpr int MAX_CHAIN_DEVICES = 256;

// Status word parts.
constexpr uint16_t STATUS_DONE = 0x0100, STATUS_BUSY = 0x0200, STATUS_ERROR = 0x8000;
// STATUS_ERROR with error code 2 in the low byte.
constexpr uint16_t STATUS_NO_DRIVE = 0x8002;

// The request header named by the last strategy call, 0 for none. DOS calls a driver in two steps,
// so the address has to outlive the strategy call until the interrupt entry runs.
PhysAddr current_request = 0;

// Takes the minute in bits 16-23, the second in bits 8-15 and the frame in bits 0-7, and takes off
// the 150 frames of lead-in. 00010000h (1:00:00) gives 4500 - 150 = 4350 and 00000200h (0:02:00)
// gives 0; an earlier address wraps to a huge sector number.
uint32_t msf_to_sector(uint32_t packed) {
  return ((packed >> 16) & 0xff) * 4500 + ((packed >> 8) & 0xff) * 75 + (packed & 0xff) - CD_LEAD_IN;
}

// 42 becomes 42h. The result is proper BCD up to 99; 100 would give A0h.
uint8_t bcd(uint8_t value) { return uint8_t(((value / 10) << 4) | (value % 10)); }

// The character device a program opens by name to send IOCTL blocks. Plain reads, writes and seeks
// are refused; the control channel calls pass the block on for sub-unit 0.
class device_MSCDEX final : public DOS_Device {
public:
  device_MSCDEX() { SetName("MSCD001"); }
  bool Read(uint8_t*, uint16_t*) override { return false; }
  bool Write(uint8_t*, uint16_t*) override { return false; }
  bool Seek(uint32_t*, uint32_t) override { return false; }
  bool Close() override { return false; }
  // Bit 7 marks a device rather than a file and bit 14 says it takes IOCTL control strings, which
  // programs test before they use the control channel.
  uint16_t GetInformation() override { return 0xc880; }
  bool ReadFromControlChannel(PhysAddr bufptr, uint16_t size, uint16_t* retcode) override {
    // Any nonzero IOCTL code becomes a plain failure here; the code itself does not reach the
    // caller, and retcode stays untouched.
    if (MSCDEX_IOCTL_Input(bufptr, 0) != 0) return false;
    *retcode = size;
    return true;
  }
  bool WriteToControlChannel(PhysAddr bufptr, uint16_t size, uint16_t* retcode) override {
    if (MSCDEX_IOCTL_Optput(bufptr, 0) != 0) return false;
    *retcode = size;
    return true;
  }
};

device_MSCDEX* mscdex_device = nullptr;

}  // namespace

// Takes emulated time for a read out of the current cycle slice. With 20000 cycles left one sector
// leaves 11808; with 8197 or fewer left the counter is set to 5, so a long read can't drive it
// negative. The product is 64-bit so that a large count doesn't overflow.
void MSCDEX_ChargeSectors(uint32_t count) {
  const int64_t charge = int64_t(count) * CYCLES_PER_SECTOR;
  if (int64_t(CPU_Cycles) > charge + 5) CPU_Cycles = int32_t(CPU_Cycles - charge);
  else CPU_Cycles = 5;
}

// ---------------------------------------------------------------- the table

CMscdex::CMscdex() = default;

CMscdex::~CMscdex() {
  defaultBufSeg = 0;
  for (Bitu callback : {strategy_callback, interrupt_callback})
    if (callback) CALLBACK_DeAllocate(callback);
  for (uint16_t i = 0; i < numDrives; i++) {
    delete cdrom[i];
    cdrom[i] = nullptr;
  }
}

// Builds the header in guest memory: the link to the next driver at 0, attributes at 4, the two
// entry offsets at 6 and 8, the name padded to eight characters at 0Ah, and from 14h the bytes for
// CD-ROM drivers. The two paragraphs are 32 bytes, which the header and both stubs fill exactly up
// to 1Fh.
void CMscdex::CreateDeviceHeader(uint8_t firstDrive) {
  rootDriverHeaderSeg = DOS_GetMemory(2);
  const PhysAddr header = PhysMake(rootDriverHeaderSeg, 0);
  // FFFFFFFFh marks the end of the chain; this has to stand before the header is linked in as the
  // new last driver.
  mem_writed(header + 0x00, 0xffffffff);
  mem_writew(header + 0x04, 0xc800);
  mem_writew(header + 0x06, STRATEGY_ENTRY);
  mem_writew(header + 0x08, INTERRUPT_ENTRY);
  MEM_BlockWrite(header + 0x0a, "MSCD001 ", 8);
  // Stored one above the drive number, so drive 3 (D:) is written as 4.
  mem_writeb(header + 0x14, uint8_t(firstDrive + 1));
  mem_writeb(header + 0x15, 1);
  strategy_callback = CALLBACK_Allocate();
  interrupt_callback = CALLBACK_Allocate();
  // The handlers go straight into the table because the code that calls them is written by hand
  // into the header below.
  CallBack_Handlers[strategy_callback] = &MSCDEX_Strategy_Handler;
  CallBack_Handlers[interrupt_callback] = &MSCDEX_Interrupt_Handler;
  const Bitu callbacks[] = {strategy_callback, interrupt_callback};
  for (int i = 0; i < 2; i++) {
    const PhysAddr stub = header + (i ? INTERRUPT_ENTRY : STRATEGY_ENTRY);
    // The first four bytes carry the callback's number into the emulator; the RETF follows because
    // DOS enters a driver by a far call.
    mem_writeb(stub + 0, 0xfe);
    mem_writeb(stub + 1, 0x38);
    mem_writew(stub + 2, uint16_t(callbacks[i]));
    mem_writeb(stub + 4, 0xcb);  // RETF
  }
  // Onto the end of the device chain (a broken chain is not followed far).
  RealSegOff at = dos_infoblock.GetDeviceChain();
  // A driver's first four bytes point to the next driver. If no end turns up within the limit, the
  // header stays unlinked and the walk still finishes.
  for (int i = 0; i < MAX_CHAIN_DEVICES && at != 0xffffffff; i++) {
    const RealSegOff next = mem_readd(Real2Phys(at));
    if (next == 0xffffffff) {
      mem_writed(Real2Phys(at), RealMake(rootDriverHeaderSeg, 0));
      break;
    }
    at = next;
  }
}

// Drive numbers must stay contiguous, since the table is ordered by them and the header names just
// the first. With drives 3 and 4 present, 2 goes in front and 5 at the end, while 7 is refused; an
// empty table takes any number. On success the result tells a directory from an image, and subUnit
// receives the place.
int CMscdex::AddDrive(uint8_t drive, const char* physicalPath, uint8_t& subUnit) {
  subUnit = 0;
  if (numDrives >= MAX_DRIVES_IN_USE) return MSCDEX_TOO_MANY_DRIVES;
  if (numDrives && drive + 1 != dinfo[0].drive && drive != dinfo[numDrives - 1].drive + 1) return MSCDEX_NOT_ADJACENT;
  CDROM_Interface* iface;
  int result;
  switch (CDROM_GetMountType(physicalPath, forceCD)) {
    case CDROM_MOUNT_DIRECTORY:
      iface = new CDROM_Interface_Fake;
      result = MSCDEX_DIRECTORY_ADDED;
      break;
    case CDROM_MOUNT_IMAGE:
      iface = new CDROM_Interface_Image(uint8_t(numDrives));
      result = MSCDEX_DRIVE_ADDED;
      break;
    default: return MSCDEX_UNKNOWN_MOUNT;
  }
  // The count is still the old one here, so a SetDevice failure needs just this slot cleared to
  // leave the table as it was.
  cdrom[numDrives] = iface;
  if (!iface->SetDevice(physicalPath, forceCD)) {
    delete iface;
    cdrom[numDrives] = nullptr;
    return MSCDEX_INTERFACE_FAILED;
  }
  const PhysAddr header = PhysMake(rootDriverHeaderSeg, 0);
  // The header is made once and outlives its drives. When the table has been emptied in between,
  // RemoveDrive has turned the entries into bare returns, so they are pointed back at the stubs.
  if (!rootDriverHeaderSeg) {
    CreateDeviceHeader(drive);
  } else if (numDrives == 0) {
    mem_writeb(header + 0x14, uint8_t(drive + 1));
    mem_writew(header + 0x06, STRATEGY_ENTRY);
    mem_writew(header + 0x08, INTERRUPT_ENTRY);
  }
  // The address is worked out again because CreateDeviceHeader may just have set the segment;
  // header above would then still be based on segment 0.
  const PhysAddr units = PhysMake(rootDriverHeaderSeg, 0x15);
  mem_writeb(units, uint8_t(mem_readb(units) + 1));

  if (numDrives && drive + 1 == dinfo[0].drive) {
    // In front: records, interfaces and images move up one place.
    CDROM_Interface_Image* image = CDROM_Interface_Image::images[numDrives];
    // Runs from the top down so that a record is copied before it is overwritten. The first step
    // overwrites images[numDrives], which is why that pointer was saved beforehand.
    for (int i = numDrives; i > 0; i--) {
      dinfo[i] = dinfo[i - 1];
      cdrom[i] = cdrom[i - 1];
      leadOut[i] = leadOut[i - 1];
      CDROM_Interface_Image::images[i] = CDROM_Interface_Image::images[i - 1];
      if (CDROM_Interface_Image::images[i]) CDROM_Interface_Image::images[i]->subUnit = uint8_t(i);
    }
    cdrom[0] = iface;
    // The saved pointer equals iface just when the new drive is an image that had entered itself
    // in that slot; a directory drive gets null.
    CDROM_Interface_Image::images[0] = iface == image ? image : nullptr;
    if (CDROM_Interface_Image::images[0]) CDROM_Interface_Image::images[0]->subUnit = 0;
    leadOut[0] = SMSF{};
    mem_writeb(header + 0x14, uint8_t(drive + 1));
    subUnit = 0;
  } else {
    subUnit = uint8_t(numDrives);
  }
  dinfo[subUnit] = TDriveInfo{};
  dinfo[subUnit].drive = drive;
  // The cast keeps a path character above 7Fh from reaching toupper as a negative number, which is
  // undefined.
  dinfo[subUnit].physDrive = uint8_t(toupper(uint8_t(physicalPath[0])));
  numDrives++;
  // Routes each of the four outputs to its own channel at full volume.
  dinfo[subUnit].audioCtrl = SCtrl{{0, 1, 2, 3}, {0xff, 0xff, 0xff, 0xff}};
  StopAudio(subUnit);
  return result;
}

// A drive can leave from either end only, so the rest stay contiguous: of 3, 4 and 5, drive 4 is
// refused, as is a number that isn't in the table.
bool CMscdex::RemoveDrive(uint8_t drive) {
  uint16_t index = MSCDEX_MAX_DRIVES;
  for (uint16_t i = 0; i < numDrives; i++)
    if (dinfo[i].drive == drive) index = i;
  if (index == MSCDEX_MAX_DRIVES || (index != 0 && index != numDrives - 1)) return false;
  delete cdrom[index];
  cdrom[index] = nullptr;
  if (index == numDrives - 1) {
    dinfo[index] = TDriveInfo{};
  } else {
    // The first: everything after it moves down, the images with it.
    for (uint16_t i = 0; i + 1 < numDrives; i++) {
      // Runs upward, so a record is read before the next step overwrites it.
      dinfo[i] = dinfo[i + 1];
      cdrom[i] = cdrom[i + 1];
      leadOut[i] = leadOut[i + 1];
      CDROM_Interface_Image::images[i] = CDROM_Interface_Image::images[i + 1];
      if (CDROM_Interface_Image::images[i]) CDROM_Interface_Image::images[i]->subUnit = uint8_t(i);
    }
    // The last interface now belongs to the place below. Its old slot must be cleared, or a later
    // ReplaceDrive there would delete an object still in use.
    const uint16_t last = uint16_t(numDrives - 1);
    cdrom[last] = nullptr;
    dinfo[last] = TDriveInfo{};
    leadOut[last] = SMSF{};
    CDROM_Interface_Image::images[last] = nullptr;
  }
  numDrives--;
  const PhysAddr header = PhysMake(rootDriverHeaderSeg, 0);
  // The header stays in the guest's device chain even without drives, so its entries must remain
  // callable.
  if (numDrives == 0) {
    mem_writew(header + 0x06, NO_DRIVE_ENTRY);  // both entries land on a RETF
    mem_writew(header + 0x08, NO_DRIVE_ENTRY);
    mem_writeb(header + 0x14, 0);
  } else {
    mem_writeb(header + 0x14, uint8_t(dinfo[0].drive + 1));
  }
  return true;
}

bool CMscdex::HasDrive(uint8_t drive) const { return GetSubUnit(drive) != 0xff; }

// FFh means the drive is not in the table.
uint8_t CMscdex::GetSubUnit(uint8_t drive) const {
  for (uint16_t i = 0; i < numDrives; i++)
    if (dinfo[i].drive == drive) return uint8_t(i);
  return 0xff;
}

// Takes ownership of newCdrom in either case: a sub-unit out of range deletes it. The audio has to
// stop before the old interface is deleted, since StopAudio calls it.
void CMscdex::ReplaceDrive(CDROM_Interface* newCdrom, uint8_t subUnit) {
  if (subUnit >= MSCDEX_MAX_DRIVES) {
    delete newCdrom;
    return;
  }
  if (cdrom[subUnit]) {
    StopAudio(subUnit);
    delete cdrom[subUnit];
  }
  cdrom[subUnit] = newCdrom;
}

// Both buffers share one block, allocated by whichever getter runs first: the temporary one at
// offset 0, this one a raw sector behind it.
PhysAddr CMscdex::GetDefaultBuffer() {
  if (!defaultBufSeg) defaultBufSeg = DOS_GetMemory(BUFFER_PARAGRAPHS);
  return PhysMake(defaultBufSeg, CD_RAW);
}

PhysAddr CMscdex::GetTempBuffer() {
  if (!defaultBufSeg) defaultBufSeg = DOS_GetMemory(BUFFER_PARAGRAPHS);
  return PhysMake(defaultBufSeg, 0);
}

// ---------------------------------------------------------------- per sub-unit

bool CMscdex::GetCDInfo(uint8_t subUnit, uint8_t& tr1, uint8_t& tr2, SMSF& lead_out) {
  if (!ValidSubUnit(subUnit)) return false;
  int first = 0, last = 0;
  dinfo[subUnit].lastResult = cdrom[subUnit]->GetAudioTracks(first, last, lead_out);
  tr1 = uint8_t(first);
  tr2 = uint8_t(last);
  return dinfo[subUnit].lastResult;
}

bool CMscdex::GetTrackInfo(uint8_t subUnit, uint8_t track, uint8_t& attr, SMSF& start) {
  if (!ValidSubUnit(subUnit)) return false;
  dinfo[subUnit].lastResult = cdrom[subUnit]->GetAudioTrackInfo(track, start, attr);
  // Cleared on failure, so the IOCTL code can ignore the result and hand the guest zeros.
  if (!dinfo[subUnit].lastResult) {
    attr = 0;
    start = SMSF{};
  }
  return dinfo[subUnit].lastResult;
}

bool CMscdex::GetSubChannelData(uint8_t subUnit, uint8_t& attr, uint8_t& track, uint8_t& index, SMSF& rel,
                                SMSF& abs) {
  if (!ValidSubUnit(subUnit)) return false;
  dinfo[subUnit].lastResult = cdrom[subUnit]->GetAudioSub(attr, track, index, rel, abs);
  if (!dinfo[subUnit].lastResult) {
    attr = track = index = 0;
    rel = abs = SMSF{};
  }
  return dinfo[subUnit].lastResult;
}

// True means the query worked, not that audio is playing. Start and end stay 0:0:0 unless it
// plays.
bool CMscdex::GetAudioStatus(uint8_t subUnit, bool& playing, bool& pause, SMSF& start, SMSF& end) {
  playing = pause = false;
  start = end = SMSF{};
  if (!ValidSubUnit(subUnit)) return false;
  dinfo[subUnit].lastResult = cdrom[subUnit]->GetAudioStatus(playing, pause);
  if (!dinfo[subUnit].lastResult) {
    playing = pause = false;
    return false;
  }
  if (playing) {
    // The record counts sectors from the start of the data, so the lead-in is added back: sector 0
    // is shown as 0:02:00.
    start = FRAMES_TO_MSF(dinfo[subUnit].audioStart + CD_LEAD_IN);
    end = FRAMES_TO_MSF(dinfo[subUnit].audioLength + CD_LEAD_IN);
  }
  return true;
}

bool CMscdex::GetCurrentPos(uint8_t subUnit, SMSF& pos) {
  pos = SMSF{};
  if (!ValidSubUnit(subUnit)) return false;
  SMSF rel;
  uint8_t attr, track, index;
  dinfo[subUnit].lastResult = cdrom[subUnit]->GetAudioSub(attr, track, index, rel, pos);
  if (!dinfo[subUnit].lastResult) pos = SMSF{};
  return dinfo[subUnit].lastResult;
}

// The lead-out position in frames stands for the size; 0 means it could not be read. InitNewMedia
// comes first, ahead of the query for the tracks.
uint32_t CMscdex::GetVolumeSize(uint8_t subUnit) {
  if (!ValidSubUnit(subUnit)) return 0;
  cdrom[subUnit]->InitNewMedia();
  int first, last;
  SMSF lead_out;
  dinfo[subUnit].lastResult = cdrom[subUnit]->GetAudioTracks(first, last, lead_out);
  return dinfo[subUnit].lastResult ? MSF_TO_FRAMES(lead_out) : 0;
}

bool CMscdex::GetUPC(uint8_t subUnit, uint8_t& attr, std::string& upc) {
  if (!ValidSubUnit(subUnit)) return false;
  dinfo[subUnit].lastResult = cdrom[subUnit]->GetUPC(attr, upc);
  return dinfo[subUnit].lastResult;
}

bool CMscdex::GetMediaStatus(uint8_t subUnit, bool& media, bool& changed, bool& trayOpen) {
  if (!ValidSubUnit(subUnit)) return false;
  dinfo[subUnit].lastResult = cdrom[subUnit]->GetMediaTrayStatus(media, changed, trayOpen);
  return dinfo[subUnit].lastResult;
}

// The media-changed byte of the CD-ROM driver interface: FFh for changed, 1 for unchanged. It
// follows the emulator's swap request and does not ask the drive.
bool CMscdex::GetMediaStatus(uint8_t subUnit, uint8_t& status) {
  if (!ValidSubUnit(subUnit)) return false;
  status = getSwapRequest() ? 0xff : 0x01;
  return true;
}

// Builds the IOCTL device status. The two base values differ in bit 11, no disc; bit 0 is an open
// tray and bit 10 playing audio. A closed drive playing a disc gives 0314h | 0400h = 0714h, an
// empty open one 0B15h.
uint32_t CMscdex::GetDeviceStatus(uint8_t subUnit) {
  if (!ValidSubUnit(subUnit)) return 0;
  bool media = true, changed, tray_open = false;
  dinfo[subUnit].lastResult = GetMediaStatus(subUnit, media, changed, tray_open);
  // Audio that ran to its end is noticed only by asking, so the flag is refreshed before it is
  // reported.
  if (dinfo[subUnit].audioPlay) {
    bool playing, pause;
    if (cdrom[subUnit]->GetAudioStatus(playing, pause)) dinfo[subUnit].audioPlay = playing;
    else dinfo[subUnit].audioPlay = false;
  }
  uint32_t status = (media ? 0x0314 : 0x0b14) | (tray_open ? 1 : 0);
  if (dinfo[subUnit].audioPlay) status |= 1 << 10;
  return status;
}

// Merges an error code with the outcome of the last drive call. A good call during playback gives
// 0100h | 0200h = 0300h. Setting lastResult back to true makes a failure show up in one status
// word and not in those after it.
uint16_t CMscdex::GetStatusWord(uint8_t subUnit, uint16_t status) {
  if (!ValidSubUnit(subUnit)) return STATUS_NO_DRIVE;
  status |= dinfo[subUnit].lastResult ? STATUS_DONE : STATUS_ERROR;
  if (dinfo[subUnit].audioPlay) {
    bool playing, pause;
    dinfo[subUnit].audioPlay = cdrom[subUnit]->GetAudioStatus(playing, pause) && playing;
    if (dinfo[subUnit].audioPlay) status |= STATUS_BUSY;
  }
  dinfo[subUnit].lastResult = true;
  return status;
}

bool CMscdex::LoadUnloadMedia(uint8_t subUnit, bool unload) {
  if (!ValidSubUnit(subUnit)) return false;
  dinfo[subUnit].lastResult = cdrom[subUnit]->LoadUnloadMedia(unload);
  return dinfo[subUnit].lastResult;
}

void CMscdex::InitNewMedia(uint8_t subUnit) {
  if (ValidSubUnit(subUnit)) cdrom[subUnit]->InitNewMedia();
}

bool CMscdex::ChannelControl(uint8_t subUnit, SCtrl ctrl) {
  if (!ValidSubUnit(subUnit)) return false;
  // Kept in the record as well, since GetChannelControl answers from there and not from the
  // interface.
  dinfo[subUnit].audioCtrl = ctrl;
  cdrom[subUnit]->ChannelControl(ctrl);
  return true;
}

bool CMscdex::GetChannelControl(uint8_t subUnit, SCtrl& ctrl) {
  if (!ValidSubUnit(subUnit)) return false;
  ctrl = dinfo[subUnit].audioCtrl;
  return true;
}

bool CMscdex::PlayAudioSector(uint8_t subUnit, uint32_t start, uint32_t length) {
  if (!ValidSubUnit(subUnit)) return false;
  TDriveInfo& info = dinfo[subUnit];
  // Playing from the very sector where audio was paused counts as a resume; PauseAudio(true)
  // continues and PauseAudio(false) pauses. Any other start begins a new play.
  if (info.audioPaused && start == info.audioStart && info.audioLength != 0)
    info.lastResult = cdrom[subUnit]->PauseAudio(true);
  else
    info.lastResult = cdrom[subUnit]->PlayAudioSector(start, length);
  // A failed start leaves the old record alone, so a paused position is not lost.
  if (info.lastResult) {
    info.audioPlay = true;
    info.audioPaused = false;
    info.audioStart = start;
    info.audioLength = length;
  }
  return info.lastResult;
}

// Just the start is a packed address; the length is already in sectors.
bool CMscdex::PlayAudioMSF(uint8_t subUnit, uint32_t start, uint32_t length) {
  return PlayAudioSector(subUnit, msf_to_sector(start), length);
}

bool CMscdex::ResumeAudio(uint8_t subUnit) {
  if (!ValidSubUnit(subUnit)) return false;
  TDriveInfo& info = dinfo[subUnit];
  // Without a paused play the stored range is started afresh; after a full stop that range is 0
  // and 0.
  if (info.audioPaused && info.audioLength != 0) info.lastResult = cdrom[subUnit]->PauseAudio(true);
  else info.lastResult = cdrom[subUnit]->PlayAudioSector(info.audioStart, info.audioLength);
  if (info.lastResult) {
    info.audioPlay = true;
    info.audioPaused = false;
  }
  return info.lastResult;
}

// Works in two stages. While audio plays, the call pauses it and records the position for
// ResumeAudio; a second call finds audioPlay false, stops the interface and clears the range.
// Audio that has ended by itself gets the full stop at once.
bool CMscdex::StopAudio(uint8_t subUnit) {
  if (!ValidSubUnit(subUnit)) return false;
  TDriveInfo& info = dinfo[subUnit];
  bool paused_now = false;
  if (info.audioPlay) {
    bool playing, pause;
    if (cdrom[subUnit]->GetAudioStatus(playing, pause)) {
      info.audioPlay = playing;
      // A first stop pauses and keeps the position.
      if (playing) {
        info.lastResult = cdrom[subUnit]->PauseAudio(false);
        if (!info.lastResult) return false;
        paused_now = true;
      }
    } else {
      info.audioPlay = false;
    }
  }
  if (!paused_now) {
    info.lastResult = cdrom[subUnit]->StopAudio();
    if (!info.lastResult) return false;
    info.audioPaused = false;
    info.audioStart = 0;
    info.audioLength = 0;
    info.audioPlay = false;
    return true;
  }
  SMSF pos;
  const bool found = GetCurrentPos(subUnit, pos);  // 0:0:0 on failure, which is -150
  // Replaces the start of the play with the paused position, as a sector: 1:00:00 is 4500 frames
  // and is stored as 4350. PlayAudioSector compares against this to recognise a resume.
  info.audioStart = MSF_TO_FRAMES(pos) - CD_LEAD_IN;
  info.audioPaused = true;
  info.audioPlay = false;
  return found;
}

bool CMscdex::ReadSectors(uint8_t subUnit, bool raw, uint32_t sector, uint16_t num, PhysAddr data) {
  if (!ValidSubUnit(subUnit)) return false;
  // Charged before the read, so a failed read costs the same time.
  MSCDEX_ChargeSectors(num);
  dinfo[subUnit].lastResult = cdrom[subUnit]->ReadSectors(data, raw, sector, num);
  return dinfo[subUnit].lastResult;
}

bool CMscdex::ReadSectorsMSF(uint8_t subUnit, bool raw, uint32_t start, uint16_t num, PhysAddr data) {
  return ReadSectors(subUnit, raw, msf_to_sector(start), num, data);
}

// ---------------------------------------------------------------- driver

Bitu MSCDEX_Strategy_Handler() {
  current_request = PhysMake(SegValue(es), reg_bx);
  return 0;
}

// Runs the request the strategy entry stored and leaves the address in place; calling this entry
// again without a new strategy call runs the same request again.
Bitu MSCDEX_Interrupt_Handler() {
  if (current_request) MSCDEX_DoRequest(current_request);
  return 0;
}

// The request holds the sub-unit at 1, the command at 2 and the status word at 3, which is filled
// in last. Results of read and audio calls are not looked at here, because they reach
// GetStatusWord through lastResult.
void MSCDEX_DoRequest(PhysAddr request) {
  if (!mscdex) return;
  const uint8_t subUnit = mem_readb(request + 1);
  const uint8_t command = mem_readb(request + 2);
  uint16_t error = 0;
  PhysAddr buffer = 0;
  // These commands carry a transfer address, offset at 0Eh and segment at 10h. Play audio keeps
  // its start sector at 0Eh, so the field must not be read as an address for it.
  if (command == 3 || command == 12 || command == 128 || command == 130)
    buffer = PhysMake(mem_readw(request + 0x10), mem_readw(request + 0x0e));
  switch (command) {
    case 3: error = MSCDEX_IOCTL_Input(buffer, subUnit); break;
    case 12: error = MSCDEX_IOCTL_Optput(buffer, subUnit); break;
    case 128:
    case 130: {  // read long (prefetch)
      const uint32_t start = mem_readd(request + 0x14);
      const uint16_t count = mem_readw(request + 0x12);
      const bool raw = mem_readb(request + 0x18) == 1;
      // Leaving early is enough: GetStatusWord answers an invalid sub-unit with 8002h.
      if (!mscdex->ValidSubUnit(subUnit)) break;
      // The byte at 0Dh is the addressing mode: 0 for sector numbers, otherwise packed minute,
      // second and frame.
      if (mem_readb(request + 0x0d) == 0) mscdex->ReadSectors(subUnit, raw, start, count, buffer);
      else mscdex->ReadSectorsMSF(subUnit, raw, start, count, buffer);
      break;
    }
    case 132: {  // play audio
      const uint32_t start = mem_readd(request + 0x0e);
      const uint32_t length = mem_readd(request + 0x12);
      if (mem_readb(request + 0x0d) == 0) mscdex->PlayAudioSector(subUnit, start, length);
      else mscdex->PlayAudioMSF(subUnit, start, length);
      break;
    }
    case 133: mscdex->StopAudio(subUnit); break;
    case 136: mscdex->ResumeAudio(subUnit); break;
    default: break;
  }
  mem_writew(request + 3, mscdex->GetStatusWord(subUnit, error));
}

// The block's first byte picks the query and the answer goes in behind it. Returns 0 or an error
// code for the status word: 1 without the module or channel data, 3 for an unknown query or mode,
// 5 without disc information. Several queries answer an absent drive with zeros instead of an
// error.
uint16_t MSCDEX_IOCTL_Input(PhysAddr buffer, uint8_t drive_unit) {
  if (!mscdex) return 1;
  CMscdex& m = *mscdex;
  const bool present = m.ValidSubUnit(drive_unit);
  switch (mem_readb(buffer)) {
    case 0x00:  // the device header address
      mem_writed(buffer + 1, RealMake(m.GetDeviceHeaderSeg(), 0));
      break;
    case 0x01: {  // location of head
      SMSF pos;
      if (present) m.GetCurrentPos(drive_unit, pos);
      const uint8_t mode = mem_readb(buffer + 1);
      if (mode == 0) {
        uint32_t frames = MSF_TO_FRAMES(pos);
        // 0:02:00 is 150 frames and gives sector 0. The test keeps the 0:0:0 of a failed query at
        // 0, where the subtraction would wrap.
        if (frames >= CD_LEAD_IN) frames -= CD_LEAD_IN;
        mem_writed(buffer + 2, frames);
      } else if (mode == 1) {
        // Frame first, so the four bytes read as a little-endian dword form the packed address
        // that msf_to_sector takes.
        mem_writeb(buffer + 2, pos.fr);
        mem_writeb(buffer + 3, pos.sec);
        mem_writeb(buffer + 4, pos.min);
        mem_writeb(buffer + 5, 0);
      } else {
        return 3;
      }
      break;
    }
    case 0x04: {  // audio channel information
      SCtrl ctrl;
      if (!m.GetChannelControl(drive_unit, ctrl)) return 1;
      for (int i = 0; i < 4; i++) {
        // Output and volume alternate: channel 0 at 1 and 2, channel 3 at 7 and 8.
        mem_writeb(buffer + 1 + PhysAddr(2 * i), ctrl.out[i]);
        mem_writeb(buffer + 2 + PhysAddr(2 * i), ctrl.vol[i]);
      }
      break;
    }
    case 0x06: mem_writed(buffer + 1, present ? m.GetDeviceStatus(drive_unit) : 0); break;
    case 0x07:  // sector size
      if (mem_readb(buffer + 1) == 0) mem_writew(buffer + 2, CD_COOKED);
      else if (mem_readb(buffer + 1) == 1) mem_writew(buffer + 2, CD_RAW);
      else return 3;
      break;
    case 0x08: mem_writed(buffer + 1, present ? m.GetVolumeSize(drive_unit) : 0); break;
    case 0x09: {  // media changed
      // 0 tells the guest that it is not known whether the disc changed.
      uint8_t status = 0;
      if (!m.GetMediaStatus(drive_unit, status)) status = 0;
      mem_writeb(buffer + 1, status);
      break;
    }
    case 0x0a: {  // audio disk information
      uint8_t first, last;
      SMSF lead_out;
      if (!present) return 5;
      m.InitNewMedia(drive_unit);
      if (!m.GetCDInfo(drive_unit, first, last, lead_out)) return 5;
      mem_writeb(buffer + 1, first);
      mem_writeb(buffer + 2, last);
      mem_writeb(buffer + 3, lead_out.fr);
      mem_writeb(buffer + 4, lead_out.sec);
      mem_writeb(buffer + 5, lead_out.min);
      mem_writeb(buffer + 6, 0);
      break;
    }
    case 0x0b: {  // audio track information
      uint8_t attr = 0;
      SMSF start;
      // The guest passes the track number in at offset 1; the answer starts behind it.
      if (present) m.GetTrackInfo(drive_unit, mem_readb(buffer + 1), attr, start);
      mem_writeb(buffer + 2, start.fr);
      mem_writeb(buffer + 3, start.sec);
      mem_writeb(buffer + 4, start.min);
      mem_writeb(buffer + 5, 0);
      mem_writeb(buffer + 6, attr);
      break;
    }
    case 0x0c: {  // audio Q-channel
      uint8_t attr = 0, track = 0, index = 0;
      SMSF rel, abs;
      if (present) m.GetSubChannelData(drive_unit, attr, track, index, rel, abs);
      // The track alone is turned into BCD, 12 into 12h. The times run minute, second, frame here,
      // the reverse of the packed addresses in the other answers.
      const uint8_t bytes[] = {attr, bcd(track), index, rel.min, rel.sec, rel.fr, 0, abs.min, abs.sec, abs.fr};
      for (PhysAddr i = 0; i < sizeof(bytes); i++) mem_writeb(buffer + 1 + i, bytes[i]);
      break;
    }
    case 0x0e: {  // UPC
      uint8_t attr = 0;
      std::string upc;
      if (present) m.GetUPC(drive_unit, attr, upc);
      mem_writeb(buffer + 1, attr);
      for (PhysAddr i = 0; i < 7; i++) mem_writeb(buffer + 2 + i, i < upc.size() ? uint8_t(upc[i]) : 0);
      mem_writeb(buffer + 9, 0);
      break;
    }
    case 0x0f: {  // audio status
      bool playing = false, pause = false;
      SMSF start, end;
      const bool ok = present && m.GetAudioStatus(drive_unit, playing, pause, start, end);
      mem_writeb(buffer + 1, ok && pause ? 1 : 0);
      const uint8_t bytes[] = {start.min, start.sec, start.fr, 0, end.min, end.sec, end.fr, 0};
      for (PhysAddr i = 0; i < sizeof(bytes); i++) mem_writeb(buffer + 3 + i, playing ? bytes[i] : 0);
      break;
    }
    default: return 3;
  }
  return 0;
}

// The counterpart for commands to the drive. Returns 0 on success, 1 without the module or for a
// refused channel setting, 2 when the drive call fails and 3 for an unknown command.
uint16_t MSCDEX_IOCTL_Optput(PhysAddr buffer, uint8_t drive_unit) {
  if (!mscdex) return 1;
  CMscdex& m = *mscdex;
  switch (mem_readb(buffer)) {
    case 0x00: return m.LoadUnloadMedia(drive_unit, true) ? 0 : 2;  // eject
    case 0x01: return 0;                                             // lock or unlock the door
    case 0x02: return m.StopAudio(drive_unit) ? 0 : 2;              // reset
    case 0x03: {                                                     // audio channel control
      SCtrl ctrl;
      for (int i = 0; i < 4; i++) {
        ctrl.out[i] = mem_readb(buffer + 1 + PhysAddr(2 * i));
        ctrl.vol[i] = mem_readb(buffer + 2 + PhysAddr(2 * i));
      }
      // An output above 1 falls back to its own channel, so 2 and 5 become 0 and 1. Outputs 2 and
      // 3 are kept as sent.
      if (ctrl.out[0] > 1) ctrl.out[0] = 0;
      if (ctrl.out[1] > 1) ctrl.out[1] = 1;
      return m.ChannelControl(drive_unit, ctrl) ? 0 : 1;
    }
    case 0x05: return m.LoadUnloadMedia(drive_unit, false) ? 0 : 2;  // close the tray
    default: return 3;
  }
}

// ---------------------------------------------------------------- module

void MSCDEX_ShutDown(Section*) {
  // Makes a second call harmless.
  if (!mscdex) return;
  // The handler and the device go first, so neither can be reached through DOS once the drive
  // table is deleted.
  DOS_DelMultiplexHandler(&MSCDEX_Handler);
  if (mscdex_device) DOS_DelDevice(mscdex_device);
  mscdex_device = nullptr;
  delete mscdex;
  mscdex = nullptr;
  current_request = 0;
}

void MSCDEX_Init(Section* section) {
  if (section) section->AddDestroyFunction(&MSCDEX_ShutDown);
  mscdex_device = new device_MSCDEX;
  DOS_AddDevice(mscdex_device);
  current_request = 0;
  // Goes to the front of the INT 2Fh list, ahead of handlers already there. DOS_SetupMisc empties
  // that list, so it has to run before this.
  DOS_AddMultiplexHandler(&MSCDEX_Handler);
  mscdex = new CMscdex;
}
