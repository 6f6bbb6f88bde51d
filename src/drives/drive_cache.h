// The host directory cache of a drive. The least form until host-directory
// drives are built: the base directory and the volume label.
#pragma once

class DOS_Drive_Cache {
public:
  const char* GetBaseDir() const { return root_path; }
  // Sets the volume label; allow_update keeps it open to later changes.
  void SetLabel(const char* name, bool cdrom, bool allow_update);

private:
  char root_path[512] = {};
  char label[14] = {};
};
