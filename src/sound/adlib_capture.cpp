// The raw OPL capture (see adlib_capture.h).
#include "sound/adlib_capture.h"

#include <cstring>
#include <initializer_list>

#include "machine/pic.h"
#include "sound/hardware.h"

namespace Adlib {

namespace {

constexpr uint32_t SILENCE_MS = 30000;  // a longer pause ends the file
constexpr uint32_t COMMIT_MS = 100;
constexpr size_t HEADER_SIZE = 26;

// A write that starts a file: a key-on, or rhythm mode with a drum.
bool is_key_on(uint32_t reg, uint8_t val) {
  const uint32_t low = reg & 0xff;
  if (low >= 0xb0 && low <= 0xb8) return val & 0x20;
  // Bit 5 turns rhythm mode on and bits 0-4 are the drums, so 20h alone starts no file but 21h
  // does.
  return low == 0xbd && (val & 0x3f) > 0x20;
}

}  // namespace

Capture::Capture(const uint8_t* cache) : cache_(cache) { MakeTables(); }

Capture::~Capture() { CloseFile(); }

// Codes are numbered in the order of adding: 5 + 18 x 5 + 9 x 3 = 122, exactly CODE_COUNT. One
// more register would overrun to_reg and take the code of DELAY_SHORT.
void Capture::MakeTables() {
  std::memset(to_raw, NO_CODE, sizeof(to_raw));
  uint8_t code = 0;
  auto add = [&](uint8_t reg) {
    to_reg[code] = reg;
    to_raw[reg] = code;
    code++;
  };
  for (uint8_t reg : {0x01, 0x04, 0x05, 0x08, 0xbd}) add(reg);
  // Operator slots 00h-05h, 08h-0Dh, 10h-15h.
  for (uint8_t slot = 0; slot < 18; slot++) {
    // Slot 7 gives 1 x 8 + 1 = 09h, so its registers are 29h, 49h, 69h, 89h and E9h.
    const auto offset = uint8_t((slot / 6) * 8 + slot % 6);
    for (uint8_t base : {0x20, 0x40, 0x60, 0x80, 0xe0}) add(uint8_t(base + offset));
  }
  for (uint8_t channel = 0; channel < 9; channel++)
    for (uint8_t base : {0xa0, 0xb0, 0xc0}) add(uint8_t(base + channel));
}

bool Capture::DoWrite(uint32_t reg, uint8_t val) {
  reg &= 0x1ff;
  if (!handle_) {
    if (!is_key_on(reg, val)) return false;
    StartFile(reg, val);
    return handle_ != nullptr;
  }
  // The comparison needs cache_ to hold the old value still. A skipped write leaves last_ alone,
  // so its time counts toward the next recorded delay.
  if (to_raw[reg & 0xff] == NO_CODE || cache_[reg] == val) return false;
  const uint32_t now = uint32_t(PIC_Ticks);
  const uint32_t passed = now - last_;
  last_ = now;
  if (passed > SILENCE_MS) {
    CloseFile();
    // With handle_ now null this recurses only once, and the write is kept only if it is a key-on.
    return DoWrite(reg, val);
  }
  milliseconds_ += passed;
  if (passed > 256) {
    // 600 ms gives a long delay of 1 (512 ms) and a short one of 87 (88 ms); exactly 256 ms fits a
    // short delay of 255. The SILENCE_MS limit keeps the long value at 116 or less.
    AddPair(DELAY_LONG, uint8_t((passed >> 8) - 1));
    if (passed & 0xff) AddPair(DELAY_SHORT, uint8_t((passed & 0xff) - 1));
  } else if (passed) {
    AddPair(DELAY_SHORT, uint8_t(passed - 1));
  }
  // Comes before AddWrite, which may fill the buffer and commit a header that has to show the new
  // hardware.
  Classify(reg, val);
  AddWrite(reg, val);
  return true;
}

void Capture::Tick() {
  if (handle_ && used_ && uint32_t(PIC_Ticks) - committed_ >= COMMIT_MS) Commit();
}

void Capture::StartFile(uint32_t reg, uint8_t val) {
  handle_ = OpenCaptureFile("Raw Opl", ".vro");
  if (!handle_) return;
  pairs_ = 0;
  milliseconds_ = 0;
  hardware_ = CaptureHardware::OPL2;
  used_ = 0;
  // With no data yet this leaves the position just past the 26 header bytes, where the code map
  // has to go.
  Commit();  // the header
  std::fwrite(to_reg, 1, sizeof(to_reg), handle_);
  WriteCache();
  Classify(reg, val);
  AddWrite(reg, val);
  last_ = committed_ = uint32_t(PIC_Ticks);
}

// The registers as they stand, notes released; zeros are left out.
void Capture::WriteCache() {
  for (uint32_t r = 0; r < 0x100; r++) {
    uint8_t val = cache_[r];
    if (r >= 0xb0 && r <= 0xb8) val &= uint8_t(~0x20);
    // Clears the drum bits but keeps rhythm mode and the two bits above it.
    if (r == 0xbd) val &= uint8_t(~0x1f);
    if (val && to_raw[r] != NO_CODE) AddPair(to_raw[r], val);
    val = cache_[0x100 + r];
    if (r >= 0xb0 && r <= 0xb8) val &= uint8_t(~0x20);
    if (!val) continue;
    Classify(0x100 + r, val);
    if (to_raw[r] != NO_CODE) AddPair(uint8_t(to_raw[r] | 0x80), val);
  }
}

// The hardware the writes show: OPL3 once the mode bit is set and 104h
// written, dual OPL2 once the second bank plays a note frequency.
void Capture::Classify(uint32_t reg, uint8_t val) {
  if (!val) return;
  if (reg == 0x104) {
    // OPL3 replaces dual OPL2 too, and holds until the next file starts.
    if (hardware_ != CaptureHardware::OPL3 && cache_[0x105]) hardware_ = CaptureHardware::OPL3;
  } else if (reg >= 0x1b0 && reg <= 0x1b8 && hardware_ == CaptureHardware::OPL2) {
    hardware_ = CaptureHardware::DUAL_OPL2;
  }
}

void Capture::AddWrite(uint32_t reg, uint8_t val) {
  const uint8_t code = to_raw[reg & 0xff];
  if (code == NO_CODE) return;
  AddPair(uint8_t(code | (reg & 0x100 ? 0x80 : 0)), val);
}

void Capture::AddPair(uint8_t code, uint8_t val) {
  buf_[used_++] = code;
  buf_[used_++] = val;
  // The buffer size is even, so a pair is never split between commits.
  if (used_ >= sizeof(buf_)) Commit();
}

void Capture::Commit() {
  // The data is appended before the header at offset 0 is rewritten, so pairs_ already counts it.
  if (used_) std::fwrite(buf_, 1, used_, handle_);
  pairs_ += uint32_t(used_ / 2);
  used_ = 0;
  uint8_t h[HEADER_SIZE] = {'V', 'L', 'R', 'A', 'W', 'O', 'P', 'L', 2, 0, 0, 0};
  for (int i = 0; i < 4; i++) {
    h[12 + i] = uint8_t(pairs_ >> (8 * i));
    h[16 + i] = uint8_t(milliseconds_ >> (8 * i));
  }
  h[20] = uint8_t(hardware_);
  h[21] = 0;  // interleaved pairs
  h[22] = 0;  // no compression
  h[23] = DELAY_SHORT;
  h[24] = DELAY_LONG;
  h[25] = CODE_COUNT;
  const long end = std::ftell(handle_);
  std::fseek(handle_, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof(h), handle_);
  std::fseek(handle_, end < long(HEADER_SIZE) ? long(HEADER_SIZE) : end, SEEK_SET);
  std::fflush(handle_);
  committed_ = uint32_t(PIC_Ticks);
}

void Capture::CloseFile() {
  if (!handle_) return;
  Commit();
  std::fclose(handle_);
  handle_ = nullptr;
}

}  // namespace Adlib
