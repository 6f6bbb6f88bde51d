// Video state save and restore (INT 10h AH=1Ch, VESA AX=4F04h): the
// adapter's registers and latches, the data area's video fields, the DAC,
// and the S3's extended registers, in a buffer of the caller's.
//
// Buffer at ES:BX: four header words holding the offsets (within ES) of the
// blocks, then from +20h the requested blocks in the order hardware, BIOS
// data, DAC, S3. Offsets wrap within the segment.
#include "machine/inout.h"
#include "machine/mem.h"
#include "runtime/vorlen.h"
#include "video/int10.h"

namespace {

// Each size is the end of the last field its save routine writes: four latch bytes from 42h end at
// 46h, four vectors from 2Ah end at 3Ah, and 768 colour bytes from 03h plus one more end at 304h.
// The S3 block is 19 sequencer bytes and 68 CRTC bytes, 57h together. A field added to a block
// must be matched here, or the next block overwrites it.
constexpr uint16_t kHardwareSize = 0x46;
constexpr uint16_t kBiosSize = 0x3a;
constexpr uint16_t kDacSize = 0x304;
constexpr uint16_t kS3Size = 0x57;

enum : Bitu {
  STATE_HARDWARE = 0x1,
  STATE_BIOS = 0x2,
  STATE_DAC = 0x4,
  STATE_S3 = 0x8,
};

// Drops the S3 bit on other cards and all bits above 3, so sizing, saving and restoring agree on
// the blocks. Callers then test against 07h, so a request for S3 alone is refused.
Bitu honoured(Bitu state) {
  if (svgaCard != SVGA_S3Trio) state &= ~STATE_S3;
  return state & 0x0f;
}

// A block of the buffer, addressed seg:offset with the offset wrapping.
struct Block {
  // Accesses go byte by byte with the sum cut to 16 bits: base FFF0h with offset 20h reaches
  // 0010h, and a word that starts at FFFFh takes its high byte from 0000h.
  uint16_t seg, base;
  uint8_t get(uint16_t at) const { return real_readb(seg, uint16_t(base + at)); }
  uint16_t getw(uint16_t at) const { return uint16_t(get(at) | get(uint16_t(at + 1)) << 8); }
  uint32_t getd(uint16_t at) const { return getw(at) | uint32_t(getw(uint16_t(at + 2))) << 16; }
  void put(uint16_t at, uint8_t v) const { real_writeb(seg, uint16_t(base + at), v); }
  void putw(uint16_t at, uint16_t v) const { put(at, uint8_t(v)), put(uint16_t(at + 1), uint8_t(v >> 8)); }
  void putd(uint16_t at, uint32_t v) const { putw(at, uint16_t(v)), putw(uint16_t(at + 2), uint16_t(v >> 16)); }
};

uint8_t read_indexed(Bitu port, uint8_t index) {
  IO_WriteB(port, index);
  return IO_ReadB(port + 1);
}

void write_indexed(Bitu port, uint8_t index, uint8_t val) {
  IO_WriteB(port, index);
  IO_WriteB(port + 1, val);
}

// The index registers are stored first, since every indexed read below moves them.
void save_hardware(const Block& b) {
  const uint16_t crtc = real_readw(BIOSMEM_SEG, BIOSMEM_CRTC_ADDRESS);
  const uint16_t status = uint16_t(crtc + 6);
  b.put(0x00, IO_ReadB(0x3c4));
  b.put(0x01, IO_ReadB(crtc));
  b.put(0x02, IO_ReadB(0x3ce));
  // Reading the status port resets the attribute controller's flip-flop, so that 3C0h next takes
  // an index.
  IO_ReadB(status);
  b.put(0x03, IO_ReadB(0x3c0));
  b.put(0x04, IO_ReadB(0x3ca));
  for (uint8_t i = 1; i <= 4; i++) b.put(uint16_t(0x04 + i), read_indexed(0x3c4, i));
  b.put(0x09, IO_ReadB(0x3cc));
  for (uint8_t i = 0; i <= 0x18; i++) b.put(uint16_t(0x0a + i), read_indexed(crtc, i));
  for (uint8_t i = 0; i < 4; i++) {
    // Needed on every pass: the index write flips 3C0h over to data, and the read from 3C1h does
    // not flip it back.
    IO_ReadB(status);
    IO_WriteB(0x3c0, uint8_t(0x10 + i));
    b.put(uint16_t(0x33 + i), IO_ReadB(0x3c1));
  }
  for (uint8_t i = 0; i <= 8; i++) b.put(uint16_t(0x37 + i), read_indexed(0x3ce, i));
  b.putw(0x40, crtc);

  // The latches: write mode 1 stores them into byte FFFFh of each plane.
  const uint8_t seq2 = read_indexed(0x3c4, 0x02), seq4 = read_indexed(0x3c4, 0x04);
  const uint8_t gfx6 = read_indexed(0x3ce, 0x06), gfx5 = read_indexed(0x3ce, 0x05), gfx4 = read_indexed(0x3ce, 0x04);
  write_indexed(0x3c4, 0x02, 0x0f);
  write_indexed(0x3c4, 0x04, 0x07);
  write_indexed(0x3ce, 0x06, 0x04);
  write_indexed(0x3ce, 0x05, 0x01);
  // In write mode 1 the processor's FFh is ignored and the latches go to all four planes. This
  // must come before any read of video memory, which would reload the latches.
  real_writeb(0xa000, 0xffff, 0xff);
  for (uint8_t plane = 0; plane < 4; plane++) {
    write_indexed(0x3ce, 0x04, plane);
    b.put(uint16_t(0x42 + plane), real_readb(0xa000, 0xffff));
  }
  write_indexed(0x3ce, 0x04, gfx4);
  write_indexed(0x3ce, 0x05, gfx5);
  write_indexed(0x3ce, 0x06, gfx6);
  write_indexed(0x3c4, 0x04, seq4);
  write_indexed(0x3c4, 0x02, seq2);

  for (uint8_t i = 0; i < 16; i++) {
    IO_ReadB(status);
    IO_WriteB(0x3c0, i);
    b.put(uint16_t(0x23 + i), IO_ReadB(0x3c1));
  }
  IO_WriteB(0x3c0, 0x20);
}

// Undoes save_hardware. The CRTC port comes from the block and not from the data area, which may
// still describe another mode because restore_bios runs later.
void restore_hardware(const Block& b) {
  const uint16_t crtc = b.getw(0x40);
  const uint16_t status = uint16_t(crtc + 6);
  // The latches, through byte FFFFh of each plane.
  write_indexed(0x3c4, 0x04, 0x07);
  write_indexed(0x3ce, 0x06, 0x04);
  write_indexed(0x3ce, 0x05, 0x00);
  for (uint8_t plane = 0; plane < 4; plane++) {
    write_indexed(0x3c4, 0x02, uint8_t(1 << plane));
    real_writeb(0xa000, 0xffff, b.get(uint16_t(0x42 + plane)));
  }
  write_indexed(0x3c4, 0x02, 0x0f);
  // The value is discarded; the read itself loads all four latches, so nothing after it may read
  // video memory.
  real_readb(0xa000, 0xffff);

  write_indexed(0x3c4, 0x00, 0x01);  // synchronous reset
  for (uint8_t i = 1; i <= 4; i++) write_indexed(0x3c4, i, b.get(uint16_t(0x04 + i)));
  // Bit 0 of this register moves the CRTC between 3B4h and 3D4h, so it is set before any CRTC
  // write. The sequencer is held in reset while the clock selection changes.
  IO_WriteB(0x3c2, b.get(0x09));
  write_indexed(0x3c4, 0x00, 0x03);
  // Bit 7 of register 11h write-protects registers 0 to 7. Clearing it lets the loop set them; the
  // loop then reaches 11h and puts the saved protection back.
  write_indexed(crtc, 0x11, 0x00);
  for (uint8_t i = 0; i <= 0x18; i++) write_indexed(crtc, i, b.get(uint16_t(0x0a + i)));
  // One reset is enough for this loop, as each pass writes index and data and so leaves the
  // flip-flop where it was.
  IO_ReadB(status);
  for (uint8_t i = 0; i < 4; i++) {
    IO_WriteB(0x3c0, uint8_t(0x10 + i));
    IO_WriteB(0x3c0, b.get(uint16_t(0x33 + i)));
  }
  for (uint8_t i = 0; i <= 8; i++) write_indexed(0x3ce, i, b.get(uint16_t(0x37 + i)));
  IO_WriteB(status, b.get(0x04));  // feature control
  IO_ReadB(status);
  for (uint8_t i = 0; i < 16; i++) {
    IO_WriteB(0x3c0, i);
    IO_WriteB(0x3c0, b.get(uint16_t(0x23 + i)));
  }
  // The indexes go back last because the loops above moved them all.
  IO_WriteB(0x3c4, b.get(0x00));
  IO_WriteB(crtc, b.get(0x01));
  IO_WriteB(0x3ce, b.get(0x02));
  IO_ReadB(status);
  IO_WriteB(0x3c0, b.get(0x03));
}

// The BIOS data block; 26h holds the save-pointer dword at 0040:00A8.
constexpr uint8_t kSavedVectors[4] = {0x05, 0x1d, 0x1f, 0x43};

void save_bios(const Block& b) {
  b.put(0x00, real_readb(BIOSMEM_SEG, BIOSMEM_INITIAL_MODE) & 0x30);
  for (uint16_t i = 0; i < 0x1e; i++) b.put(uint16_t(0x01 + i), real_readb(BIOSMEM_SEG, uint16_t(0x49 + i)));
  for (uint16_t i = 0; i < 0x07; i++) b.put(uint16_t(0x1f + i), real_readb(BIOSMEM_SEG, uint16_t(0x84 + i)));
  b.putd(0x26, real_readd(BIOSMEM_SEG, BIOSMEM_VS_POINTER));
  for (uint16_t i = 0; i < 4; i++) b.putd(uint16_t(0x2a + 4 * i), RealGetVec(kSavedVectors[i]));
}

void restore_bios(const Block& b) {
  const uint8_t equipment = real_readb(BIOSMEM_SEG, BIOSMEM_INITIAL_MODE);
  // Only bits 4 and 5, the initial video mode, are replaced; the other equipment bits describe
  // hardware outside the video state and stay current.
  real_writeb(BIOSMEM_SEG, BIOSMEM_INITIAL_MODE, uint8_t((equipment & 0xcf) | (b.get(0x00) & 0x30)));
  for (uint16_t i = 0; i < 0x1e; i++) real_writeb(BIOSMEM_SEG, uint16_t(0x49 + i), b.get(uint16_t(0x01 + i)));
  for (uint16_t i = 0; i < 0x07; i++) real_writeb(BIOSMEM_SEG, uint16_t(0x84 + i), b.get(uint16_t(0x1f + i)));
  real_writed(BIOSMEM_SEG, BIOSMEM_VS_POINTER, b.getd(0x26));
  for (uint16_t i = 0; i < 4; i++) RealSetVec(kSavedVectors[i], b.getd(uint16_t(0x2a + 4 * i)));
}

// Reads the data area at each call, so in a restore that includes the BIOS block it follows the
// restored CRTC address.
uint16_t status_port() { return uint16_t(real_readw(BIOSMEM_SEG, BIOSMEM_CRTC_ADDRESS) + 6); }

void save_dac(const Block& b) {
  IO_ReadB(status_port());
  IO_WriteB(0x3c0, 0x14);
  b.put(0x303, IO_ReadB(0x3c1));
  // Mode and index are read before the loop, whose writes to 3C7h change both.
  const uint8_t state = IO_ReadB(0x3c7) & 1;
  b.put(0x00, state);
  // In read mode one is taken off, to suit the write to 3C7h in restore_dac: 11h read here is
  // saved as 10h. In write mode the index is kept as it is.
  b.put(0x01, uint8_t(IO_ReadB(0x3c8) - state));
  b.put(0x02, IO_ReadB(0x3c6));
  for (Bitu i = 0; i < 256; i++) {
    IO_WriteB(0x3c7, uint8_t(i));
    for (Bitu c = 0; c < 3; c++) b.put(uint16_t(0x03 + i * 3 + c), IO_ReadB(0x3c9));
  }
  IO_ReadB(status_port());
  IO_WriteB(0x3c0, 0x20);
}

void restore_dac(const Block& b) {
  IO_WriteB(0x3c6, b.get(0x02));
  for (Bitu i = 0; i < 256; i++) {
    IO_WriteB(0x3c8, uint8_t(i));
    for (Bitu c = 0; c < 3; c++) IO_WriteB(0x3c9, b.get(uint16_t(0x03 + i * 3 + c)));
  }
  IO_ReadB(status_port());
  IO_WriteB(0x3c0, 0x14);
  IO_WriteB(0x3c0, b.get(0x303));
  IO_WriteB(0x3c0, 0x20);  // the display owns the palette again
  // Done last, since the colour loop moves the index; the port chosen also puts the DAC back into
  // read or write mode.
  IO_WriteB(b.get(0x00) == 0 ? 0x3c8 : 0x3c7, b.get(0x01));
}

// Opens the extended sequencer and CRTC registers. A word write sends its low byte to the index
// port and its high byte to the data port, so 4838h puts 48h into register 38h.
void unlock_s3(uint16_t crtc) {
  IO_WriteB(0x3c4, 0x08);
  IO_ReadB(0x3c5);
  IO_WriteB(0x3c5, 0x06);
  IO_WriteW(crtc, 0x4838);
  IO_WriteW(crtc, 0xa539);
}

void save_s3(const Block& b) {
  const uint16_t crtc = real_readw(BIOSMEM_SEG, BIOSMEM_CRTC_ADDRESS);
  unlock_s3(crtc);
  uint16_t at = 0;
  for (uint8_t i = 0x09; i <= 0x1b; i++) b.put(at++, read_indexed(0x3c4, i));
  // Registers 4Ah and 4Bh are three-entry stacks behind one index, so they take three bytes each:
  // 4Ah lands at 2Dh to 2Fh, 4Bh at 30h to 32h, and 4Ch follows at 33h.
  for (uint8_t i = 0x30; i <= 0x6f; i++) {
    if (i == 0x4a || i == 0x4b) {
      read_indexed(crtc, 0x45);  // back to the stack's first entry
      IO_WriteB(crtc, i);
      for (int k = 0; k < 3; k++) b.put(at++, IO_ReadB(crtc + 1u));
    } else {
      b.put(at++, read_indexed(crtc, i));
    }
  }
}

void restore_s3(const Block& b) {
  const uint16_t crtc = real_readw(BIOSMEM_SEG, BIOSMEM_CRTC_ADDRESS);
  // Kept because the unlock and the loop move the sequencer index, which restore_hardware may
  // already have set.
  const uint8_t seq_index = IO_ReadB(0x3c4);
  unlock_s3(crtc);
  uint16_t at = 0;
  for (uint8_t i = 0x09; i <= 0x1b; i++) write_indexed(0x3c4, i, b.get(at++));
  IO_WriteB(0x3c4, seq_index);
  IO_WriteW(crtc, 0x4838);
  IO_WriteW(crtc, 0xa539);
  for (uint8_t i = 0x30; i <= 0x6f; i++) {
    if (i == 0x4a || i == 0x4b) {
      // The stack from its first entry, entry by entry.
      read_indexed(crtc, 0x45);
      for (int k = 0; k < 3; k++) write_indexed(crtc, i, b.get(at++));
    } else {
      write_indexed(crtc, i, b.get(at++));
    }
  }
}

}  // namespace

// Returns the size in 64-byte units, rounded up, with the 20h header included. Hardware alone is
// 66h bytes, or 2 units; all four blocks are 1019 bytes, or 16 units. Zero means nothing to save.
Bitu INT10_VideoState_GetSize(Bitu state) {
  state = honoured(state);
  if (!(state & 0x07)) return 0;
  Bitu size = 0x20;
  if (state & STATE_HARDWARE) size += kHardwareSize;
  if (state & STATE_BIOS) size += kBiosSize;
  if (state & STATE_DAC) size += kDacSize;
  if (state & STATE_S3) size += kS3Size;
  return (size - 1) / 64 + 1;
}

// Blocks are packed in a fixed order, and header words of blocks not requested are left untouched.
// Hardware goes first because saving the DAC moves the attribute index that its block records.
bool INT10_VideoState_Save(Bitu state, RealSegOff buffer) {
  state = honoured(state);
  if (!(state & 0x07)) return false;
  const uint16_t seg = RealSeg(buffer);
  const Block header{seg, RealOff(buffer)};
  uint16_t pos = uint16_t(RealOff(buffer) + 0x20);
  if (state & STATE_HARDWARE) {
    header.putw(0x00, pos);
    save_hardware({seg, pos});
    pos = uint16_t(pos + kHardwareSize);
  }
  if (state & STATE_BIOS) {
    header.putw(0x02, pos);
    save_bios({seg, pos});
    pos = uint16_t(pos + kBiosSize);
  }
  if (state & STATE_DAC) {
    header.putw(0x04, pos);
    save_dac({seg, pos});
    pos = uint16_t(pos + kDacSize);
  }
  if (state & STATE_S3) {
    header.putw(0x06, pos);
    save_s3({seg, pos});
  }
  return true;
}

// Finds blocks through the header and not by their order, so a subset of what was saved can be
// restored. A block that was never saved must not be requested, as its header word holds no offset
// from the save.
bool INT10_VideoState_Restore(Bitu state, RealSegOff buffer) {
  state = honoured(state);
  if (!(state & 0x07)) return false;
  const uint16_t seg = RealSeg(buffer);
  const Block header{seg, RealOff(buffer)};
  if (state & STATE_HARDWARE) restore_hardware({seg, header.getw(0x00)});
  if (state & STATE_BIOS) restore_bios({seg, header.getw(0x02)});
  if (state & STATE_DAC) {
    restore_dac({seg, header.getw(0x04)});
    // restore_dac leaves the attribute index at 20h, overwriting what restore_hardware had set.
    if (state & STATE_HARDWARE) {
      // The attribute index as the hardware block saved it.
      const Block hardware{seg, header.getw(0x00)};
      IO_ReadB(status_port());
      IO_WriteB(0x3c0, hardware.get(0x03));
    }
  }
  if (state & STATE_S3) restore_s3({seg, header.getw(0x06)});
  return true;
}
