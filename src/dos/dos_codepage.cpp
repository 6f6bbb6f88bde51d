// Code page fonts (see dos_codepage.h): finding the file of a code page,
// reading CPI data, unpacking CPX files in the machine, and writing the
// glyphs over the video BIOS's ROM fonts.
//
// A packed file is outside input, and so is its unpacker: it runs for a
// budget of emulated cycles, with its stack inside its block, and must
// leave CPI data. A refused file (also one of a packer version before 10,
// one packed larger than FE00h bytes, or one that finds too little free
// memory) is result 4 with its reason in the log, and leaves registers,
// interrupt vectors and free memory as they were. Stopping the emulation
// there, or waiting for an unpacker that never returns, let a damaged file
// or a program's INT 2Fh AD81h end or hang the machine.
#include "dos/dos_codepage.h"

#include <array>
#include <cstring>
#include <string>
#include <strings.h>

#include "cpu/regs.h"
#include "dos/dos.h"
#include "dos/dos_keyboard_layout.h"
#include "dos/dos_memory.h"
#include "machine/mem.h"
#include "runtime/callback.h"
#include "runtime/host.h"
#include "runtime/vorlen.h"
#include "video/int10.h"

namespace {

struct AutoFile {
  const char* name;
  uint16_t codepages[6];
};
constexpr AutoFile AUTO_FILES[] = {
    {"EGA.CPI", {437, 850, 852, 853, 857, 858}},
    {"EGA2.CPI", {775, 859, 1116, 1117}},
    {"EGA3.CPI", {771, 772, 808, 855, 866, 872}},
    {"EGA4.CPI", {848, 849, 1125, 1131, 61282}},
    {"EGA5.CPI", {737, 851, 869}},
    {"EGA6.CPI", {113, 899, 59829, 60853}},
    {"EGA7.CPI", {58152, 58210, 59234, 60258, 62306}},
    {"EGA8.CPI", {770, 773, 774, 777, 778}},
    {"EGA9.CPI", {860, 861, 863, 865}},
    {"EGA10.CPI", {667, 668, 790, 867, 991, 57781}},
};

constexpr uint8_t UPX_MARKER[4] = {0x55, 0x50, 0x58, 0x21};  // "UPX!"
constexpr uint8_t UPX_VERSION_MIN = 10;
constexpr size_t UPX_RETURN_OFFSET = 24;  // from the marker: the unpacker's last jump
constexpr uint16_t UNPACK_PARAGRAPHS = 0x1500;
// The unpacker's stack, SS:FFFEh, ends at the block's last word.
constexpr uint16_t UNPACK_STACK_SEGMENT = UNPACK_PARAGRAPHS - 0x1000;
// Emulated cycles an unpacker gets, many times what UPX's needs for 64 KB.
constexpr uint64_t UNPACK_BUDGET = 8'000'000;
constexpr size_t IVT_SIZE = 0x400;
constexpr size_t MARKER_STEPS = 100;

constexpr uint16_t DEVICE_SCREEN = 1;
constexpr uint16_t FONT_TYPE_SCREEN = 1;

uint16_t read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t read32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

// The name with its last character turned between I and X (EGA.CPI and
// EGA.CPX), or empty.
std::string other_form(const std::string& name) {
  if (name.empty()) return {};
  std::string other = name;
  char& last = other.back();
  switch (last) {
    case 'I': last = 'X'; break;
    case 'i': last = 'x'; break;
    case 'X': last = 'I'; break;
    case 'x': last = 'i'; break;
    default: return {};
  }
  return other;
}

// A file refused as damaged or unusable: false, and the reason in the log.
bool refuse(const std::string& name, const char* why) {
  DOS_LogRefusal("KEYB: code page file %s refused: %s", name.c_str(), why);
  return false;
}

bool is_cpi(const std::vector<uint8_t>& data) {
  return data.size() >= 5 && data[0] == 0xff && !std::memcmp(&data[1], "FONT", 4);
}

// Runs a packed file's unpacker at offset 100h of a fresh block, with its
// stack at the block's top, for at most UNPACK_BUDGET cycles; the buffer
// then holds the unpacked data (size CPI_BUFFER_SIZE). Refused, the
// machine is as before: registers, the block freed, interrupt vectors.
bool unpack_in_machine(const std::string& name, std::vector<uint8_t>& buffer, size_t marker) {
  if (marker + UPX_RETURN_OFFSET >= buffer.size()) return refuse(name, "its packer header is cut short");
  buffer[marker + UPX_RETURN_OFFSET] = 0xcb;  // RETF: return to us, not into the program
  uint16_t segment = 0;
  uint16_t paragraphs = UNPACK_PARAGRAPHS;
  if (!DOS_AllocateMemory(&segment, &paragraphs)) return refuse(name, "too little free low memory to unpack it");
  std::array<uint8_t, IVT_SIZE> vectors;
  MEM_BlockRead(0, vectors.data(), vectors.size());
  MEM_BlockWrite(PhysMake(segment, 0x100), buffer.data(), buffer.size());

  const uint16_t save_ds = SegValue(ds), save_es = SegValue(es), save_ss = SegValue(ss);
  const uint32_t save_esp = reg_esp;
  SegSet16(ds, segment);
  SegSet16(es, segment);
  SegSet16(ss, uint16_t(segment + UNPACK_STACK_SEGMENT));
  reg_esp = 0xfffe;
  const bool finished = CALLBACK_RunRealFarBounded(segment, 0x100, UNPACK_BUDGET);
  SegSet16(ds, save_ds);
  SegSet16(es, save_es);
  SegSet16(ss, save_ss);
  reg_esp = save_esp;

  buffer.resize(CPI_BUFFER_SIZE);
  MEM_BlockRead(PhysMake(segment, 0x100), buffer.data(), CPI_BUFFER_SIZE);
  DOS_FreeMemory(segment);
  if (finished && is_cpi(buffer)) return true;
  MEM_BlockWrite(0, vectors.data(), vectors.size());
  return refuse(name, finished ? "it does not unpack to a code page font" : "its unpacker does not finish");
}

// Reads a found file into the buffer as CPI data (unpacking a CPX file);
// false when it is none of the two or is refused.
bool read_font_file(const std::string& name, FILE* file, std::vector<uint8_t>& buffer) {
  buffer.resize(CPI_BUFFER_SIZE);
  const size_t got = std::fread(buffer.data(), 1, CPI_BUFFER_SIZE, file);
  std::fclose(file);
  buffer.resize(got);
  if (got < 5) return false;
  if (is_cpi(buffer)) return true;
  if (buffer[0] == 0x7f && buffer[1] != 'D' && buffer[2] != 'R' && buffer[3] != 'F' && buffer[4] != '_') return false;
  const size_t marker = CPX_FindMarker(buffer.data(), buffer.size());
  if (!marker || marker + 4 >= buffer.size()) return false;
  if (buffer[marker + 4] < UPX_VERSION_MIN) return refuse(name, "packed by a UPX version older than 10");
  if (buffer.size() > CPX_MAX) return refuse(name, "larger than 65024 bytes packed");
  return unpack_in_machine(name, buffer, marker);
}

// Writes one font over the ROM font of its height; false for other heights
// and before the video BIOS placed its fonts.
bool write_rom_font(const uint8_t* glyphs, uint8_t height) {
  if (!int10.rom.font_8_first || !int10.rom.font_14 || !int10.rom.font_16) return false;
  switch (height) {
    case 8:
      std::memcpy(MemBase + Real2Phys(int10.rom.font_8_first), glyphs, 128 * 8);
      std::memcpy(MemBase + Real2Phys(int10.rom.font_8_second), glyphs + 128 * 8, 128 * 8);
      return true;
    case 14:
      std::memcpy(MemBase + Real2Phys(int10.rom.font_14), glyphs, 256 * 14);
      phys_writeb(Real2Phys(int10.rom.font_14_alternate), 0);
      return true;
    case 16:
      std::memcpy(MemBase + Real2Phys(int10.rom.font_16), glyphs, 256 * 16);
      phys_writeb(Real2Phys(int10.rom.font_16_alternate), 0);
      return true;
    default: return false;
  }
}

}  // namespace

bool CPI_FindCodepage(const uint8_t* data, size_t size, uint16_t codepage, std::vector<CPI_Font>& fonts) {
  fonts.clear();
  if (size < 0x17) return false;
  const size_t info = read32(data + 0x13);
  if (info > size || size - info < 2) return false;
  const uint16_t entries = read16(data + info);
  size_t entry = info + 2;
  for (uint16_t i = 0; i < entries; i++) {
    if (entry > size || size - entry < 0x1c) return false;
    const size_t header = read32(data + entry + 0x18);
    const bool screen = read16(data + entry + 0x06) == DEVICE_SCREEN;
    if (screen && read16(data + entry + 0x10) == codepage && header <= size && size - header >= 6 &&
        read16(data + header) == FONT_TYPE_SCREEN) {
      const uint16_t count = read16(data + header + 2);
      size_t at = header + 6;
      for (uint16_t f = 0; f < count; f++) {
        if (size - at < 6) return false;
        const uint8_t height = data[at];
        const size_t bytes = size_t(256) * height;
        if (size - at - 6 < bytes) return false;
        fonts.push_back({height, at + 6});
        at += 6 + bytes;
      }
      return true;
    }
    entry = read32(data + entry + 0x02);
  }
  return false;
}

size_t CPX_FindMarker(const uint8_t* data, size_t size) {
  size_t at = 5;
  for (size_t step = 0; step < MARKER_STEPS && at < size; step++) {
    if (data[at] != UPX_MARKER[0]) {
      at++;
      continue;
    }
    size_t matched = 1;
    while (matched < 4 && at + matched < size && data[at + matched] == UPX_MARKER[matched]) matched++;
    if (matched == 4) return at;
    at += matched;  // the mismatching byte may start the marker
  }
  return 0;
}

const char* CPI_AutoFileName(uint16_t codepage) {
  for (const AutoFile& file : AUTO_FILES)
    for (uint16_t page : file.codepages)
      if (page && page == codepage) return file.name;
  return nullptr;
}

const DOS_BuiltinCpi* CPI_Builtin(const char* file_name) {
  for (const DOS_BuiltinCpi& builtin : dos_builtin_cpi)
    if (!strcasecmp(builtin.name, file_name)) return &builtin;
  return nullptr;
}

Bitu keyboard_layout::read_codepage_file(const char* name, int32_t codepage) {
  if (!strcasecmp(name, "none") || codepage == dos.loaded_codepage) return KEYB_NOERROR;
  if (codepage < 0 || codepage > 0xffff) return KEYB_INVALIDCPFILE;
  std::string file_name = name;
  if (!strcasecmp(name, "auto")) {
    const char* automatic = CPI_AutoFileName(uint16_t(codepage));
    if (!automatic) {
      GFX_ShowMsg("No matching cpi file for codepage %i", int(codepage));
      return KEYB_INVALIDCPFILE;
    }
    file_name = automatic;
  }

  FILE* file = OpenVorlenFile(file_name.c_str());
  if (!file) {
    const std::string other = other_form(file_name);
    if (!other.empty() && (file = OpenVorlenFile(other.c_str()))) file_name = other;
  }
  std::vector<uint8_t> buffer;
  if (file) {
    if (!read_font_file(file_name, file, buffer)) return KEYB_INVALIDCPFILE;
  } else {
    const char* builtin_name = CPI_AutoFileName(uint16_t(codepage));
    const DOS_BuiltinCpi* builtin = builtin_name ? CPI_Builtin(builtin_name) : nullptr;
    if (!builtin) return KEYB_INVALIDCPFILE;
    buffer.assign(builtin->data, builtin->data + builtin->size);
  }

  std::vector<CPI_Font> fonts;
  if (!CPI_FindCodepage(buffer.data(), buffer.size(), uint16_t(codepage), fonts)) return KEYB_INVALIDCPFILE;
  bool written = false;
  for (const CPI_Font& font : fonts) written |= write_rom_font(buffer.data() + font.offset, font.height);
  dos.loaded_codepage = uint16_t(codepage);
  if (written && CurMode && CurMode->type == M_TEXT && IS_EGAVGA_ARCH()) INT10_ReloadFont();
  INT10_SetupRomMemoryChecksum();
  return KEYB_NOERROR;
}
