// Video memory and the page handlers of A0000h-BFFFFh, the S3 linear frame
// buffer and MMIO window, the SVGA banks and the EGA/VGA write modes.
//
// Layout of `linear` by mode type: planar modes keep plane p of plane
// offset k at byte 4k + p; compatible chain-4 keeps chained byte p at
// (p & ~3) x 4 + (p & 3), so an unchained view finds it in plane p & 3;
// everything else is plain bytes. `fast_copy` holds the planar modes as
// one 4-bit pixel per byte (8 per plane dword), and compatible chain-4 as
// a plain copy, so the drawers never convert planes.
//
// Handlers that can hand out host pointers (map, LFB, CGA-type windows)
// let the CPU reach video memory without a call; the planar ones run the
// write modes per access. Every offset is masked to the memory it indexes.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include "machine/mem.h"
#include "machine/paging.h"
#include "runtime/setup.h"
#include "runtime/vorlen.h"
#include "video/vga.h"

namespace {

// The window A0000h-BFFFFh is mapped through: its first page and the mask
// that turns a physical address into the window offset.
struct {
  Bitu base;
  Bitu mask;
} vgapages;

std::unique_ptr<uint8_t[]> linear_block;
std::unique_ptr<uint8_t[]> fast_block;

// Only the handlers write fast_copy, each inside twice the wrap size (a
// plane dword's 8 pixels, or a chained byte and its copy past 64 KB). The
// bytes from `fast_written` on are zero since the last clear.
Bitu fast_bytes = 0;
Bitu fast_written = 0;

// The handlers may write up to twice the current wrap size from now on.
void note_fast_reach() { fast_written = std::max(fast_written, std::min(fast_bytes, 2 * Bitu(vga.vmem_wrap) + 4096)); }

inline PhysAddr phys_of(LinearAddr addr) {
  return (PhysAddr(paging.tlb.phys_page[addr >> 12]) << 12) | (addr & 0xfff);
}

inline Bitu wrap_mask() { return Bitu(vga.vmem_wrap) - 1; }
inline Bitu plane_mask() { return (Bitu(vga.vmem_wrap) >> 2) - 1; }

inline uint32_t load32(uint8_t const* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
inline void save32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Byte i of entry b of plane p is bit 7 - i of b, shifted to bit p: one
// plane's bits as its bit of 8 pixel bytes.
constexpr std::array<std::array<uint64_t, 256>, 4> PLANE_BITS = [] {
  std::array<std::array<uint64_t, 256>, 4> t{};
  for (unsigned p = 0; p < 4; p++)
    for (unsigned b = 0; b < 256; b++)
      for (unsigned i = 0; i < 8; i++) t[p][b] |= uint64_t((b >> (7 - i)) & 1) << (8 * i + p);
  return t;
}();

// The 8 four-bit pixels of one plane dword (holding `planes`).
inline void expand_planes(uint8_t* out, uint32_t planes) {
  const uint64_t pixels = PLANE_BITS[0][planes & 0xff] | PLANE_BITS[1][(planes >> 8) & 0xff] |
                          PLANE_BITS[2][(planes >> 16) & 0xff] | PLANE_BITS[3][planes >> 24];
  std::memcpy(out, &pixels, 8);
}

void expand_planes(Bitu d, uint32_t planes) { expand_planes(vga.fast_copy + d * 8, planes); }

uint8_t read_latched(Bitu d) {
  const VGA_Derived& dv = vga.derived;
  vga.latch = load32(vga.memory.linear + d * 4);
  if (dv.read_mode == 0) return uint8_t(vga.latch >> (8 * dv.read_plane));
  const uint32_t c = (vga.latch & FillTable[dv.compare_mask]) ^ FillTable[dv.compare_colour & dv.compare_mask];
  return uint8_t(~(c | c >> 8 | c >> 16 | c >> 24));
}

// The register state a planar write reads, taken once per access (stores
// into video memory could alias the record); each write mode takes only
// what it uses.
struct WriteState {
  uint32_t latch, bit_mask, plane_mask, plane_mask_not, enable_not, set_reset_enabled, set_reset;
  unsigned rotate;
};

template <unsigned WriteMode>
inline WriteState write_state() {
  const VGA_Derived& d = vga.derived;
  WriteState w{};
  w.latch = vga.latch;
  w.plane_mask = d.plane_mask32;
  w.plane_mask_not = d.plane_mask32_not;
  if constexpr (WriteMode != 1) w.bit_mask = d.bit_mask32;
  if constexpr (WriteMode == 0) {
    w.enable_not = d.enable_set_reset32_not;
    w.set_reset_enabled = d.set_reset_enabled32;
  }
  if constexpr (WriteMode == 3) w.set_reset = d.set_reset32;
  if constexpr (WriteMode == 0 || WriteMode == 3) w.rotate = d.rotate_count;
  return w;
}

inline uint8_t rotated(WriteState const& w, uint8_t val) {
  return w.rotate ? uint8_t((val >> w.rotate) | (val << (8 - w.rotate))) : val;
}

// The write modes and the ALU: four plane bytes from one CPU byte.
template <unsigned WriteMode, unsigned Alu>
inline uint32_t mode_operation(WriteState const& w, uint8_t val) {
  uint32_t data, mask;
  if constexpr (WriteMode == 1) {
    return w.latch;
  } else if constexpr (WriteMode == 2) {
    data = FillTable[val & 0x0f];
    mask = w.bit_mask;
  } else if constexpr (WriteMode == 0) {
    data = (ExpandTable[rotated(w, val)] & w.enable_not) | w.set_reset_enabled;
    mask = w.bit_mask;
  } else {
    data = w.set_reset;
    mask = w.bit_mask & ExpandTable[rotated(w, val)];
  }
  if constexpr (Alu == 0) return (w.latch & ~mask) | (mask & data);
  else if constexpr (Alu == 1) return w.latch & (data | ~mask);
  else if constexpr (Alu == 2) return w.latch | (mask & data);
  else return w.latch ^ (mask & data);
}

// Writes `Count` CPU bytes (low byte first) to plane dwords d, d + 1, ...
// (not wrapped: callers pass runs inside video memory).
template <bool Expand, unsigned Count, unsigned WriteMode, unsigned Alu>
inline void write_planes_as(Bitu d, uint32_t val) {
  const WriteState w = write_state<WriteMode>();
  uint8_t* p = vga.memory.linear + d * 4;
  uint8_t* pixels = vga.fast_copy + d * 8;
  for (unsigned i = 0; i < Count; i++, p += 4, pixels += 8, val >>= 8) {
    const uint32_t planes = (load32(p) & w.plane_mask_not) | (w.plane_mask & mode_operation<WriteMode, Alu>(w, uint8_t(val)));
    save32(p, planes);
    if constexpr (Expand) expand_planes(pixels, planes);
  }
}

// The write mode and ALU function picked once per access, from a table
// indexed by write mode x 4 + ALU function.
using PlanarWriter = void (*)(Bitu d, uint32_t val);

template <bool Expand, unsigned Count, size_t... I>
constexpr std::array<PlanarWriter, sizeof...(I)> planar_writers(std::index_sequence<I...>) {
  return {write_planes_as<Expand, Count, I / 4, I % 4>...};
}

template <bool Expand, unsigned Count>
constexpr auto PLANAR_WRITERS = planar_writers<Expand, Count>(std::make_index_sequence<16>{});

// Write mode 0 with no ALU function, by far the most used, without the call.
template <bool Expand, unsigned Count>
inline void write_planes(Bitu d, uint32_t val) {
  const VGA_Derived& dv = vga.derived;
  const unsigned op = (dv.write_mode & 3) * 4 + (dv.alu_function & 3);
  if (op == 0) write_planes_as<Expand, Count, 0, 0>(d, val);
  else PLANAR_WRITERS<Expand, Count>[op](d, val);
}

// ---------------------------------------------------------------- handlers

class VGA_Map_Handler final : public PageHandler {
public:
  VGA_Map_Handler() { flags = PFLAG_READABLE | PFLAG_WRITEABLE | PFLAG_NOCODE; }
  HostPt GetHostReadPt(Bitu phys_page) override { return at(phys_page, vga.banks.bank_read_full); }
  HostPt GetHostWritePt(Bitu phys_page) override { return at(phys_page, vga.banks.bank_write_full); }

private:
  // A window smaller than the pages it covers (Tseng's 64 KB mirror) repeats.
  static HostPt at(Bitu phys_page, Bitu bank) {
    const Bitu offset = ((phys_page - vgapages.base) * MEM_PAGESIZE) & vgapages.mask;
    return vga.memory.linear + ((bank + offset) & wrap_mask());
  }
};

// Byte, word and dword accessors over plain memory at an offset; the
// following bytes of a wide access are not wrapped (the slack takes them).
template <typename Offset>
class PlainAccess : public PageHandler {
public:
  PlainAccess() { flags = PFLAG_NOCODE; }
  Bitu readb(LinearAddr addr) override { return vga.memory.linear[Offset::read(addr)]; }
  Bitu readw(LinearAddr addr) override { return host_readw(vga.memory.linear + Offset::read(addr)); }
  Bitu readd(LinearAddr addr) override { return host_readd(vga.memory.linear + Offset::read(addr)); }
  void writeb(LinearAddr addr, Bitu val) override { vga.memory.linear[Offset::write(addr)] = uint8_t(val); }
  void writew(LinearAddr addr, Bitu val) override {
    host_writew(vga.memory.linear + Offset::write(addr), uint16_t(val));
  }
  void writed(LinearAddr addr, Bitu val) override {
    host_writed(vga.memory.linear + Offset::write(addr), uint32_t(val));
  }
};

struct WindowOffset {
  static Bitu read(LinearAddr addr) { return ((phys_of(addr) & vgapages.mask) + vga.banks.bank_read_full) & wrap_mask(); }
  static Bitu write(LinearAddr addr) {
    return ((phys_of(addr) & vgapages.mask) + vga.banks.bank_write_full) & wrap_mask();
  }
};

struct LfbOffset {
  static Bitu read(LinearAddr addr) { return (phys_of(addr) - vga.lfb.addr) & wrap_mask(); }
  static Bitu write(LinearAddr addr) { return read(addr); }
};

using VGA_Changes_Handler = PlainAccess<WindowOffset>;
using VGA_LFBChanges_Handler = PlainAccess<LfbOffset>;

// Text with odd/even addressing off: the path fonts are loaded through.
// Plane 2 is the 64 KB font store; a 128 KB window wraps inside it.
class VGA_TEXT_PageHandler final : public PageHandler {
public:
  VGA_TEXT_PageHandler() { flags = PFLAG_NOCODE; }
  Bitu readb(LinearAddr addr) override {
    const Bitu w = phys_of(addr) & vgapages.mask;
    const Bitu r = vga.banks.bank_read_full;
    switch (vga.derived.read_plane) {
      case 0: return vga.memory.linear[(w + r) & wrap_mask()];
      case 1: return vga.memory.linear[(w + r + 1) & wrap_mask()];
      case 2: return vga.frame.font[w & 0xffff];
      default: return 0;
    }
  }
  void writeb(LinearAddr addr, Bitu val) override {
    const Bitu w = phys_of(addr) & vgapages.mask;
    const Bitu r = vga.banks.bank_read_full;
    const uint8_t mask = vga.sequencer.map_mask & 0x0f;
    if (mask & 4) {
      vga.frame.font[w & 0xffff] = uint8_t(val);
      vga.frame.font_writes++;
    }
    if (mask == 4) return;
    if (mask & 2) vga.memory.linear[(w + r + 1) & wrap_mask()] = uint8_t(val);
    if (mask & 1) vga.memory.linear[(w + r) & wrap_mask()] = uint8_t(val);
  }
};

class VGA_TANDY_PageHandler final : public PageHandler {
public:
  VGA_TANDY_PageHandler() { flags = PFLAG_READABLE | PFLAG_WRITEABLE; }
  HostPt GetHostReadPt(Bitu phys_page) override {
    const Bitu m = (vga.tandy.mem_bank & 1) ? 3 : 7;  // 16 KB mirrored twice, or 32 KB
    return vga.tandy.mem_base + (phys_page & m) * MEM_PAGESIZE;
  }
  HostPt GetHostWritePt(Bitu phys_page) override { return GetHostReadPt(phys_page); }
};

class VGA_PCJR_Handler final : public PageHandler {
public:
  VGA_PCJR_Handler() { flags = PFLAG_READABLE | PFLAG_WRITEABLE; }
  HostPt GetHostReadPt(Bitu phys_page) override { return vga.tandy.mem_base + (phys_page & 3) * MEM_PAGESIZE; }
  HostPt GetHostWritePt(Bitu phys_page) override { return GetHostReadPt(phys_page); }
};

class VGA_HERC_Handler final : public PageHandler {
public:
  VGA_HERC_Handler() { flags = PFLAG_READABLE | PFLAG_WRITEABLE; }
  HostPt GetHostReadPt(Bitu) override { return vga.memory.linear; }
  HostPt GetHostWritePt(Bitu) override { return vga.memory.linear; }
};

class VGA_LFB_Handler final : public PageHandler {
public:
  VGA_LFB_Handler() { flags = PFLAG_READABLE | PFLAG_WRITEABLE | PFLAG_NOCODE; }
  HostPt GetHostReadPt(Bitu phys_page) override {
    return vga.memory.linear + (((phys_page - vga.lfb.page) << 12) & wrap_mask());
  }
  HostPt GetHostWritePt(Bitu phys_page) override { return GetHostReadPt(phys_page); }
};

// Chained EGA: plain bytes, each write also re-expands its plane dword.
class VGA_ChainedEGA_Handler final : public PageHandler {
public:
  VGA_ChainedEGA_Handler() { flags = PFLAG_NOCODE; }
  Bitu readb(LinearAddr addr) override { return vga.memory.linear[read_offset(addr)]; }
  Bitu readw(LinearAddr addr) override { return host_readw(vga.memory.linear + read_offset(addr)); }
  Bitu readd(LinearAddr addr) override { return host_readd(vga.memory.linear + read_offset(addr)); }
  void writeb(LinearAddr addr, Bitu val) override {
    const Bitu b = WindowOffset::write(addr);
    vga.memory.linear[b] = uint8_t(val);
    expand_planes(b >> 2, load32(vga.memory.linear + (b & ~Bitu(3))));
  }
  void writew(LinearAddr addr, Bitu val) override {
    writeb(addr, val & 0xff);
    writeb(addr + 1, (val >> 8) & 0xff);
  }
  void writed(LinearAddr addr, Bitu val) override {
    for (unsigned i = 0; i < 4; i++) writeb(addr + i, (val >> (8 * i)) & 0xff);
  }

private:
  static Bitu read_offset(LinearAddr addr) { return WindowOffset::read(addr); }
};

// Compatible chain-4: chained byte p lives in plane p & 3 at plane offset
// p & ~3; the spread stays inside video memory. fast_copy keeps the plain
// bytes, and the first 320 again past 64 KB so a line running over the
// window end reads on.
class VGA_ChainedVGA_Handler final : public PageHandler {
public:
  VGA_ChainedVGA_Handler() { flags = PFLAG_NOCODE; }
  Bitu readb(LinearAddr addr) override { return vga.memory.linear[spread(WindowOffset::read(addr))]; }
  Bitu readw(LinearAddr addr) override {
    const Bitu p = WindowOffset::read(addr);
    if (!(p & 1)) return host_readw(vga.memory.linear + spread(p));
    return readb(addr) | readb(addr + 1) << 8;
  }
  Bitu readd(LinearAddr addr) override {
    const Bitu p = WindowOffset::read(addr);
    if (!(p & 3)) return host_readd(vga.memory.linear + spread(p));
    return readb(addr) | readb(addr + 1) << 8 | readb(addr + 2) << 16 | readb(addr + 3) << 24;
  }
  void writeb(LinearAddr addr, Bitu val) override {
    const Bitu p = WindowOffset::write(addr);
    // Both pointers first: the stores could alias the adapter record.
    uint8_t* const linear = vga.memory.linear;
    uint8_t* const fast = vga.fast_copy;
    linear[spread(p)] = uint8_t(val);
    fast[p] = uint8_t(val);
    if (p < 320) fast[p + 0x10000] = uint8_t(val);
  }
  void writew(LinearAddr addr, Bitu val) override {
    const Bitu p = WindowOffset::write(addr);
    if (p & 1) {
      writeb(addr, val & 0xff);
      writeb(addr + 1, (val >> 8) & 0xff);
      return;
    }
    host_writew(vga.memory.linear + spread(p), uint16_t(val));
    copy_out<uint16_t>(p, uint16_t(val));
  }
  void writed(LinearAddr addr, Bitu val) override {
    const Bitu p = WindowOffset::write(addr);
    if (p & 3) {
      for (unsigned i = 0; i < 4; i++) writeb(addr + i, (val >> (8 * i)) & 0xff);
      return;
    }
    host_writed(vga.memory.linear + spread(p), uint32_t(val));
    copy_out<uint32_t>(p, uint32_t(val));
  }

private:
  // (p & ~3) x 4 + (p & 3), as p x 4 - (p & 3) x 3.
  static Bitu spread(Bitu p) { return ((p << 2) - 3 * (p & 3)) & wrap_mask(); }
  template <typename T>
  static void copy_out(Bitu p, T val) {
    std::memcpy(vga.fast_copy + p, &val, sizeof(T));
    if (p < 320) std::memcpy(vga.fast_copy + p + 0x10000, &val, sizeof(T));
  }
};

// Planar reads load the latches; word and dword reads load them per byte,
// so the latch ends holding the last plane dword.
template <typename Plane>
class UnchainedRead : public PageHandler {
public:
  UnchainedRead() { flags = PFLAG_NOCODE; }
  Bitu readb(LinearAddr addr) override { return read_latched(Plane::read(addr)); }
  Bitu readw(LinearAddr addr) override {
    const Bitu d = Plane::read(addr);
    return read_latched(d) | read_latched(d + 1) << 8;
  }
  Bitu readd(LinearAddr addr) override {
    const Bitu d = Plane::read(addr);
    return read_latched(d) | read_latched(d + 1) << 8 | read_latched(d + 2) << 16 |
           Bitu(read_latched(d + 3)) << 24;
  }
};

// Plane offset through the window and bank.
struct WindowPlane {
  static Bitu read(LinearAddr addr) { return ((phys_of(addr) & vgapages.mask) + vga.banks.bank_read_full) & plane_mask(); }
  static Bitu write(LinearAddr addr) {
    return ((phys_of(addr) & vgapages.mask) + vga.banks.bank_write_full) & plane_mask();
  }
};

// LIN4 takes the low 16 bits of the address whatever the window.
struct Lin4Plane {
  static Bitu read(LinearAddr addr) { return (vga.banks.bank_read_full + (phys_of(addr) & 0xffff)) & plane_mask(); }
  static Bitu write(LinearAddr addr) {
    return (vga.banks.bank_write_full + (phys_of(addr) & 0xffff)) & plane_mask();
  }
};

template <typename Plane, bool Expand>
class UnchainedWrite final : public UnchainedRead<Plane> {
public:
  void writeb(LinearAddr addr, Bitu val) override { write_planes<Expand, 1>(Plane::write(addr), uint32_t(val)); }
  void writew(LinearAddr addr, Bitu val) override { write_run<2>(addr, uint32_t(val)); }
  void writed(LinearAddr addr, Bitu val) override { write_run<4>(addr, uint32_t(val)); }

private:
  template <unsigned Count>
  static void write_run(LinearAddr addr, uint32_t val) {
    const Bitu d = Plane::write(addr);
    if (d + Count - 1 <= plane_mask()) {
      write_planes<Expand, Count>(d, val);
      return;
    }
    for (unsigned i = 0; i < Count; i++, val >>= 8) write_planes<Expand, 1>(Plane::write(addr + i), val);
  }
};

using VGA_UnchainedEGA_Handler = UnchainedWrite<WindowPlane, true>;
using VGA_UnchainedVGA_Handler = UnchainedWrite<WindowPlane, false>;
using VGA_LIN4_Handler = UnchainedWrite<Lin4Plane, true>;

class VGA_MMIO_Handler final : public PageHandler {
public:
  VGA_MMIO_Handler() { flags = PFLAG_NOCODE; }
  Bitu readb(LinearAddr addr) override { return XGA_Read(phys_of(addr) & 0xffff, 1); }
  Bitu readw(LinearAddr addr) override { return XGA_Read(phys_of(addr) & 0xffff, 2); }
  Bitu readd(LinearAddr addr) override { return XGA_Read(phys_of(addr) & 0xffff, 4); }
  void writeb(LinearAddr addr, Bitu val) override { XGA_Write(phys_of(addr) & 0xffff, val, 1); }
  void writew(LinearAddr addr, Bitu val) override { XGA_Write(phys_of(addr) & 0xffff, val, 2); }
  void writed(LinearAddr addr, Bitu val) override { XGA_Write(phys_of(addr) & 0xffff, val, 4); }
};

class VGA_Empty_Handler final : public PageHandler {
public:
  VGA_Empty_Handler() { flags = PFLAG_NOCODE; }
  Bitu readb(LinearAddr) override { return 0xff; }
  void writeb(LinearAddr, Bitu) override {}
};

struct {
  VGA_Map_Handler map;
  VGA_Changes_Handler changes;
  VGA_TEXT_PageHandler text;
  VGA_TANDY_PageHandler tandy;
  VGA_ChainedEGA_Handler cega;
  VGA_ChainedVGA_Handler cvga;
  VGA_UnchainedEGA_Handler uega;
  VGA_UnchainedVGA_Handler uvga;
  VGA_PCJR_Handler pcjr;
  VGA_HERC_Handler herc;
  VGA_LIN4_Handler lin4;
  VGA_LFB_Handler lfb;
  VGA_LFBChanges_Handler lfbchanges;
  VGA_MMIO_Handler mmio;
  VGA_Empty_Handler empty;
} vgaph;

void set_window(Bitu base, Bitu mask) {
  vgapages.base = base;
  vgapages.mask = mask;
}

void setup_hercules() {
  MEM_SetPageHandler(0xa0, 16, &vgaph.empty);
  set_window(0xb0, 0x7fff);
  if (vga.hercules.enable_bits & 0x02) {
    vgapages.mask = 0xffff;
    MEM_SetPageHandler(0xb0, 16, &vgaph.map);
    return;
  }
  MEM_SetPageHandler(0xb0, 8, (vga.hercules.enable_bits & 0x01) ? static_cast<PageHandler*>(&vgaph.map) : &vgaph.herc);
  MEM_SetPageHandler(0xb8, 8, &vgaph.empty);
}

void setup_tandy() {
  set_window(0xa0, 0x1ffff);
  MEM_SetPageHandler(0xa0, 32, &vgaph.map);
  VGA_Tandy& t = vga.tandy;
  if (t.extended_ram & 1) {
    t.draw_base = t.mem_base = vga.memory.linear;
    return;
  }
  t.draw_base = MemBase + 0x80000 + t.draw_bank * 0x4000;
  t.mem_base = MemBase + 0x80000 + t.mem_bank * 0x4000;
  MEM_SetPageHandler(0xb8, 8, &vgaph.tandy);
}

// The EGA/VGA handler of the mode type; null for types of other machines.
PageHandler* egavga_handler() {
  const VGA_Derived& d = vga.derived;
  switch (vga.mode) {
    case M_CGA2: case M_CGA4: case M_LIN15: case M_LIN16: case M_LIN32: return &vgaph.map;
    case M_EGA: return d.chain4 ? static_cast<PageHandler*>(&vgaph.cega) : &vgaph.uega;
    case M_VGA: case M_LIN8:
      if (!d.chain4) return &vgaph.uvga;
      return d.chain4_compatible ? static_cast<PageHandler*>(&vgaph.cvga) : &vgaph.map;
    case M_LIN4: return &vgaph.lin4;
    case M_TEXT: return (vga.graphics.miscellaneous & 0x02) ? static_cast<PageHandler*>(&vgaph.map) : &vgaph.text;
    default: return nullptr;
  }
}

}  // namespace

// The four plane bytes a planar write makes of one CPU byte.
uint32_t ModeOperation(uint8_t val) {
  auto with_alu = [&]<unsigned WriteMode>() -> uint32_t {
    const WriteState w = write_state<WriteMode>();
    switch (vga.derived.alu_function) {
      case 0: return mode_operation<WriteMode, 0>(w, val);
      case 1: return mode_operation<WriteMode, 1>(w, val);
      case 2: return mode_operation<WriteMode, 2>(w, val);
      default: return mode_operation<WriteMode, 3>(w, val);
    }
  };
  switch (vga.derived.write_mode) {
    case 0: return with_alu.template operator()<0>();
    case 1: return with_alu.template operator()<1>();
    case 2: return with_alu.template operator()<2>();
    default: return with_alu.template operator()<3>();
  }
}

void VGA_SetupHandlers() {
  // Every wrap change comes here, also where the mapping then stays.
  note_fast_reach();
  VGA_Banks& b = vga.banks;
  b.bank_read_full = b.bank_read * b.bank_size;
  b.bank_write_full = b.bank_write * b.bank_size;
  switch (machine) {
    case MCH_HERC: setup_hercules(); break;
    case MCH_CGA:
    case MCH_PCJR:
      MEM_SetPageHandler(0xa0, 24, &vgaph.empty);
      MEM_SetPageHandler(0xb8, 8, &vgaph.pcjr);
      break;
    case MCH_TANDY: setup_tandy(); break;
    case MCH_EGA:
    case MCH_VGA: {
      PageHandler* handler = egavga_handler();
      if (!handler) return;
      switch ((vga.graphics.miscellaneous >> 2) & 3) {
        case 0: {
          const bool tseng = svgaCard == SVGA_TsengET4K || svgaCard == SVGA_TsengET3K;
          set_window(0xa0, tseng ? 0xffff : 0x1ffff);  // Tseng mirrors the lower 64 KB
          MEM_SetPageHandler(0xa0, 32, handler);
          break;
        }
        case 1:
          set_window(0xa0, 0xffff);
          MEM_SetPageHandler(0xa0, 16, handler);
          MEM_SetPageHandler(0xb0, 16, &vgaph.empty);
          break;
        case 2:
          set_window(0xb0, 0x7fff);
          MEM_SetPageHandler(0xb0, 8, handler);
          MEM_SetPageHandler(0xa0, 16, &vgaph.empty);
          MEM_SetPageHandler(0xb8, 8, &vgaph.empty);
          break;
        default:
          set_window(0xb8, 0x7fff);
          MEM_SetPageHandler(0xb8, 8, handler);
          MEM_SetPageHandler(0xa0, 24, &vgaph.empty);
          break;
      }
      if (svgaCard == SVGA_S3Trio && (vga.s3.ext_mem_ctrl & 0x10)) MEM_SetPageHandler(0xa0, 16, &vgaph.mmio);
      break;
    }
    default: return;  // unknown machine: the mapping stays
  }
  PAGING_ClearTLB();
}

void VGA_ChangedBank() { VGA_SetupHandlers(); }

void VGA_StartUpdateLFB() {
  vga.lfb.page = uint32_t(vga.s3.la_window) << 4;
  vga.lfb.addr = uint32_t(vga.s3.la_window) << 16;
  vga.lfb.handler = &vgaph.lfb;
  MEM_SetLFB(vga.lfb.page, vga.vmem_size >> 12, vga.lfb.handler, &vgaph.mmio);
}

void VGA_ReleaseHandlers() {
  MEM_ResetPageHandler(0xa0, 32);
  MEM_SetLFB(0, 0, nullptr, nullptr);
  PAGING_ClearTLB();
}

void VGA_SetupMemory(Section* section) {
  vga.banks = VGA_Banks{};
  vga.banks.bank_size = 0x10000;
  // The slack past the end takes the upper bytes of wide accesses at the
  // last dword and the line drawers' reads past a line.
  const Bitu linear_bytes = std::max<Bitu>(vga.vmem_size, 512 * 1024) + 2048;
  linear_block = std::make_unique<uint8_t[]>(linear_bytes + 16);
  vga.memory.linear_orgptr = linear_block.get();
  vga.memory.linear = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(linear_block.get()) + 15) & ~uintptr_t(15));
  fast_bytes = 2 * Bitu(vga.vmem_size) + 4096;
  fast_written = 0;
  fast_block = std::make_unique<uint8_t[]>(fast_bytes + 16);  // zeroed
  vga.fastmem_orgptr = fast_block.get();
  vga.fast_copy = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(fast_block.get()) + 15) & ~uintptr_t(15));
  vga.vmem_wrap = vga.vmem_size;
  section->AddDestroyFunction(VGA_Memory_ShutDown);
}

void VGA_ClearMemory() {
  std::memset(vga.memory.linear, 0, vga.vmem_size);
  std::memset(vga.fast_copy, 0, fast_written);
  fast_written = 0;
  note_fast_reach();  // the handlers in place may write again
}

void VGA_Memory_ShutDown(Section*) {
  linear_block.reset();
  fast_block.reset();
  vga.memory = VGA_Memory{};
  vga.fast_copy = vga.fastmem_orgptr = nullptr;
  fast_bytes = fast_written = 0;
}
