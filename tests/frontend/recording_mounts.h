// Mount services that record every call the front end makes into the
// kernel and the drives, as one text line each, and play the drive table
// and the disk lists with named tokens for drives. Installed for the life
// of the object.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "frontend/mount_services.h"

namespace frontend_test {

// Setters change the small model below and getters read it back, so front end code that mounts and
// then asks again sees its own changes. Getters record nothing, which keeps the call list to
// actions.
class RecordingMounts final : public MountServices {
public:
  RecordingMounts() { FRONTEND_SetMountServices(this); }
  // Leaves no services installed rather than the previous ones, so two of these objects must not
  // overlap in life.
  ~RecordingMounts() override { FRONTEND_SetMountServices(nullptr); }
  // The constructor registers this object's address; destroying a copy would unregister the
  // original.
  RecordingMounts(RecordingMounts const&) = delete;
  RecordingMounts& operator=(RecordingMounts const&) = delete;

  // What the next constructions and unmounts answer.
  int iso_error = 0;
  // When false, NewFatDrive gives "no volume" as the reason but still returns a drive.
  bool fat_mounted = true;
  // An error does not stop NewOverlayDrive from returning a drive, so a test can see whether the
  // caller deletes it.
  uint8_t overlay_error = 0;
  // Anything but 0 makes UnmountDrive keep the disk list.
  int unmount_result = 0;
  // A drive at a letter, put there as by MOUNT.
  void Mount(int index, MountedDriveKind kind, std::string base = {}) {
    // Each call makes a new token, even for a letter in use, and the old one is dropped without a
    // recorded delete.
    drives[index] = Make(kind == MountedDriveKind::Local ? "local" : kind == MountedDriveKind::CdRomDirectory ? "cdrom" : "other");
    kinds[drives[index]] = kind;
    bases[drives[index]] = base;
  }

  std::vector<std::string> calls;
  std::map<int, DOS_Drive*> drives;

  // A pointer not made here prints as "null", just as a null pointer does.
  std::string Name(DOS_Drive* drive) const {
    auto it = names.find(drive);
    return it == names.end() ? "null" : it->second;
  }

  void SetCDInterface(int kind, int drive_number) override { Record("cd interface " + std::to_string(kind) + " " + std::to_string(drive_number)); }
  // The drive gets no entry in kinds, so once set at a letter it is reported as Other.
  DOS_Drive* NewIsoDrive(char letter, const char* path, uint8_t media, int& error) override {
    error = iso_error;
    DOS_Drive* drive = Make("iso");
    Record("iso " + std::string(1, letter) + " " + path + " " + Hex(media) + " -> " + Name(drive) + " error " + std::to_string(error));
    return drive;
  }
  DOS_Drive* NewFatDrive(const char* path, bool& mounted, std::string& why) override {
    mounted = fat_mounted;
    if (!mounted) why = "no volume";
    DOS_Drive* drive = Make("fat");
    Record("fat " + std::string(path) + " -> " + Name(drive) + (mounted ? " mounted" : " not mounted"));
    return drive;
  }
  DOS_Drive* NewOverlayDrive(const char* base, const char* overlay, uint8_t media, uint8_t& error) override {
    error = overlay_error;
    DOS_Drive* drive = Make("overlay");
    // Recorded as Local with its base, so GetKind reports a mounted overlay the way it reports a
    // host directory drive.
    kinds[drive] = MountedDriveKind::Local;
    bases[drive] = base;
    Record("overlay " + std::string(base) + " " + overlay + " " + Hex(media) + " -> " + Name(drive) + " error " + std::to_string(error));
    return drive;
  }
  // Only noted. The token keeps its name and its place in the table until SetDrive replaces it.
  void DeleteDrive(DOS_Drive* drive) override { Record("delete " + Name(drive)); }

  DOS_Drive* GetDrive(int index) override {
    auto it = drives.find(index);
    return it == drives.end() ? nullptr : it->second;
  }
  void SetDrive(int index, DOS_Drive* drive) override {
    Record("set " + std::to_string(index) + " " + Name(drive));
    // A null drive removes the entry, so the letter counts as empty afterwards.
    if (drive) drives[index] = drive;
    else drives.erase(index);
  }
  MountedDriveKind GetKind(int index, std::string& base) override {
    DOS_Drive* drive = GetDrive(index);
    // base is left untouched when there is no drive, so callers must look at the kind first.
    if (!drive) return MountedDriveKind::None;
    base = bases[drive];
    return kinds.count(drive) ? kinds[drive] : MountedDriveKind::Other;
  }
  // The same for every drive; it is the f8 seen in the overlay and media id lines.
  uint8_t GetMediaByte(int) override { return 0xf8; }
  void EmptyCache(int index) override { Record("empty cache " + std::to_string(index)); }
  void SetLabel(int index, const char* label, bool cdrom, bool allow_updates) override {
    Record("label " + std::to_string(index) + " " + label + (cdrom ? " cdrom" : "") + (allow_updates ? " updatable" : ""));
  }
  void SetMediaId(int index, uint8_t media) override { Record("media id " + std::to_string(index) + " " + Hex(media)); }

  void AppendDisk(int index, DOS_Drive* drive) override {
    // The disk only joins the list here; the letter shows it after InitializeDrive.
    lists[index].push_back(drive);
    Record("append " + std::to_string(index) + " " + Name(drive));
  }
  void InitializeDrive(int index) override {
    // The first disk appended becomes the drive at the letter. With an empty list the table stays
    // as it was.
    if (!lists[index].empty()) drives[index] = lists[index][0];
    Record("initialize " + std::to_string(index));
  }
  void CycleDisks(int index, bool notify) override { Record("cycle " + std::to_string(index) + (notify ? " notify" : "")); }
  int UnmountDrive(int index) override {
    Record("unmount " + std::to_string(index) + " -> " + std::to_string(unmount_result));
    // Clears the disk list alone; the entry in drives remains.
    if (unmount_result == 0) lists[index].clear();
    return unmount_result;
  }

  uint32_t GetCurrentDTA() override { return dta; }
  void SetCurrentDTA(uint32_t value) override {
    dta = value;
    // Recorded by role, not address, so a test can check that a switch to the temporary DTA is
    // followed by one back to the program's.
    Record(value == TEMP_DTA ? "dta temporary" : value == PROGRAM_DTA ? "dta program" : "dta other");
  }
  uint32_t GetTempDTA() override { return TEMP_DTA; }

private:
  static constexpr uint32_t TEMP_DTA = 0xc8000100, PROGRAM_DTA = 0x01230080;
  uint32_t dta = PROGRAM_DTA;
  // One counter for all kinds and never reset, so a number names one drive: a local made first is
  // local1, an overlay next is overlay2.
  int made = 0;
  std::map<DOS_Drive*, std::string> names;
  std::map<DOS_Drive*, MountedDriveKind> kinds;
  std::map<DOS_Drive*, std::string> bases;
  std::map<int, std::vector<DOS_Drive*>> lists;

  // Tokens only: the front end never looks inside a drive.
  DOS_Drive* Make(const std::string& kind) {
    // The first token is 0x1010 and the following ones lie 16 apart, so they are distinct and not
    // null. They point to no object and must not be dereferenced.
    auto* drive = reinterpret_cast<DOS_Drive*>(uintptr_t(0x1000) + uintptr_t(++made) * 16);
    names[drive] = kind + std::to_string(made);
    return drive;
  }
  static std::string Hex(uint8_t value) {
    // Two digits and the terminating zero need three of the four bytes.
    char text[4];
    std::snprintf(text, sizeof(text), "%02x", value);
    return text;
  }
  void Record(std::string line) { calls.push_back(std::move(line)); }
};

}  // namespace frontend_test
