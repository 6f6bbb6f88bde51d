// The per-drive cache of host directories with its 8.3 names. The least
// form until host-directory drives exist: only the volume label, which
// every drive keeps here.
#pragma once

class DOS_Drive_Cache {
public:
  DOS_Drive_Cache() = default;

  // While the label may still change: stores keep_updatable and formats
  // the name with Set_Label; afterwards nothing changes.
  void SetLabel(const char* name, bool cdrom, bool keep_updatable);
  const char* GetLabel() const { return volume_label; }
  // The host directory the cache reads; none yet.
  const char* GetBaseDir() const { return ""; }
  // Drops cached listings (none are kept yet).
  void EmptyCache() {}

private:
  char volume_label[512] = {};
  bool label_updatable = true;
};
