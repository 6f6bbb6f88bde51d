// The S3 graphics engine's command FIFO and its time.
//
// A command takes the engine the time its pixels take: fills 128 KB of
// video memory per emulated millisecond, blits and pattern fills 64 KB
// (lines count as fills). Lines are drawn inside the write that starts
// them; a rectangle fill, blit or pattern fill is drawn CHUNK_PIXELS at a
// time, the first lines at once and the next ones each time the engine's
// time for the last ones has passed (the event "S3 graphics engine"). The
// status register reports busy until then.
//
// While the engine is busy, commands and pixel data wait in the FIFO, and
// so does every register write behind them, in order; register writes sent
// while nothing waits change the registers at once (a command in progress
// draws from the registers it was written with). When the engine is done,
// the FIFO's writes go to the registers until one starts a command again.
// With FIFO_SLOTS writes waiting the CPU is held (as the bus holds it on a
// full FIFO) until a slot frees: a decoder that only lets time pass stands
// in for the CPU's. A string instruction runs its elements past that hold,
// one slice's worth at most; the FIFO keeps FIFO_LIMIT of them and drops
// the rest (said once in the log): the bus would hold such an instruction
// for as long as the engine takes for all of them.
//
// Guest reads of the registers and of video memory while the engine draws
// see them as they are (as on the chip, where drivers wait for idle).
#include <algorithm>
#include <deque>

#include "cpu/cpu.h"
#include "machine/pic.h"
#include "runtime/host.h"
#include "video/vga_xga.h"

namespace {

constexpr size_t FIFO_SLOTS = 8;
constexpr size_t FIFO_LIMIT = 1 << 18;
constexpr int64_t CHUNK_PIXELS = 8192;
constexpr double FILL_BYTES_PER_MS = 128 * 1024;
constexpr double COPY_BYTES_PER_MS = 64 * 1024;

// Graphics processor status (9AE8h).
constexpr uint16_t STATUS_FIFO_EMPTY = 0x0400;
constexpr uint16_t STATUS_BUSY = 0x0200;

constexpr uint16_t CMD_SHIFT = 13;
constexpr uint16_t CMD_RECTANGLE = 2;

struct HeldWrite {
  uint16_t port;
  uint8_t len;
  uint32_t val;
};

struct Engine {
  XGA_Operation op{};
  bool drawing = false;     // op has lines left
  double busy_until = 0;    // full index at which the last work is done
  std::deque<HeldWrite> fifo;
  bool armed = false;       // the engine's event is queued
  CPU_Decoder* held = nullptr;  // the CPU's decoder while the CPU is held
  bool drop_logged = false;
};
Engine engine;

bool is_command(Bitu port) { return port == 0x9ae8 || port == 0x8118; }
bool is_pixel_data(Bitu port) { return port == 0xe2e8 || port <= 0x4000; }
bool is_crtc_alias(Bitu port) { return port == 0x83d4 || port == 0x83d5; }

// Busy with work of its own (the FIFO aside).
bool working() { return engine.drawing || PIC_FullIndex() < engine.busy_until; }

void charge(uint64_t bytes, bool fill) {
  engine.busy_until = PIC_FullIndex() + double(bytes) / (fill ? FILL_BYTES_PER_MS : COPY_BYTES_PER_MS);
}

void draw_chunk(int64_t pixels) {
  XGA_Operation& op = engine.op;
  const int64_t lines = XGA_DrawOperation(op, pixels);
  const uint64_t bytes = uint64_t(lines) * (uint64_t(op.regs.major_count) + 1) * XGA_PixelBytes(op.color_mode);
  charge(bytes, (op.regs.cur_command >> CMD_SHIFT) == CMD_RECTANGLE);
  engine.drawing = op.line < op.lines;
}

// ------------------------------------------------------------ holding the CPU

// Single-step decoders have raised their trap for the write already.
CPU_Decoder* untrapped(CPU_Decoder* decoder) {
  if (decoder == &CPU_Core_Normal_Trap_Run) return &CPU_Core_Normal_Run;
  if (decoder == &CPU_Core_Simple_Trap_Run) return &CPU_Core_Simple_Run;
  if (decoder == &CPU_Core_Prefetch_Trap_Run) return &CPU_Core_Prefetch_Run;
  if (decoder == &CPU_Core_Dynrec_Trap_Run) return &CPU_Core_Dynrec_Run;
  return decoder;
}

void release_cpu();

// Stands in for the CPU's decoder while the FIFO is full: the slices pass.
Bits held_decode() {
  if (engine.fifo.size() < FIFO_SLOTS) {
    release_cpu();
    return (*cpudecoder)();
  }
  CPU_IODelayRemoved += CPU_Cycles;
  CPU_Cycles = 0;
  return 0;
}

void hold_cpu() {
  if (CPU_Cycles > 0) {
    CPU_IODelayRemoved += CPU_Cycles;
    CPU_Cycles = 0;
  }
  if (cpudecoder == &held_decode) return;
  engine.held = untrapped(cpudecoder);
  cpudecoder = &held_decode;
}

void release_cpu() {
  if (cpudecoder == &held_decode && engine.held) cpudecoder = engine.held;
  engine.held = nullptr;
}

// ------------------------------------------------------------------ events

void engine_event(Bitu);

void schedule() {
  if (engine.armed || (!engine.drawing && engine.fifo.empty())) return;
  const double delay = std::max(engine.busy_until - PIC_FullIndex(), 0.0);
  PIC_AddEvent(engine_event, float(delay), 0, "S3 graphics engine");
  engine.armed = true;
}

// The FIFO's writes go to the registers while the engine is idle.
void replay() {
  while (!engine.fifo.empty() && !working()) {
    const HeldWrite w = engine.fifo.front();
    engine.fifo.pop_front();
    XGA_WriteNow(w.port, w.val, w.len);
  }
}

void engine_event(Bitu) {
  engine.armed = false;
  // The time awaited has come (the event's time is a float).
  engine.busy_until = std::min(engine.busy_until, PIC_FullIndex());
  if (engine.drawing) draw_chunk(CHUNK_PIXELS);
  else replay();
  schedule();
}

}  // namespace

uint16_t XGA_Status() {
  const size_t taken = std::min(engine.fifo.size(), FIFO_SLOTS);
  uint16_t status = uint16_t((0xff00 >> taken) & 0xff);  // bit n: 8 - n slots or more taken
  if (taken == 0) status |= STATUS_FIFO_EMPTY;
  if (taken > 0 || working()) status |= STATUS_BUSY;
  return status;
}

bool XGA_FifoTakes(Bitu port, Bitu val, Bitu len) {
  if (is_crtc_alias(port)) return false;
  if (engine.fifo.empty() && (!working() || !(is_command(port) || is_pixel_data(port)))) return false;
  if (engine.fifo.size() >= FIFO_LIMIT) {
    if (!engine.drop_logged) {
      engine.drop_logged = true;
      HOST_LogWarning("S3 engine: a string instruction sent more writes than its FIFO holds; the rest are dropped");
    }
    return true;
  }
  engine.fifo.push_back({uint16_t(port), uint8_t(len), uint32_t(val)});
  schedule();
  if (engine.fifo.size() >= FIFO_SLOTS) hold_cpu();
  return true;
}

void XGA_EngineStart(XGA_Operation const& op) {
  engine.op = op;
  draw_chunk(CHUNK_PIXELS);
  schedule();
}

void XGA_EngineCharge(uint64_t bytes, bool fill) { charge(bytes, fill); }

void XGA_EngineFinish() {
  for (;;) {
    while (engine.drawing) draw_chunk(INT64_MAX);
    engine.busy_until = 0;
    if (engine.fifo.empty()) break;
    const HeldWrite w = engine.fifo.front();
    engine.fifo.pop_front();
    XGA_WriteNow(w.port, w.val, w.len);
  }
  PIC_RemoveEvents(engine_event);
  engine.armed = false;
  release_cpu();
}

void XGA_EngineReset() {
  PIC_RemoveEvents(engine_event);
  release_cpu();
  engine = Engine{};
}
