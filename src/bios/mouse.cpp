// The INT 33h mouse driver.
//
// The state block of AX=0016h/0017h is the driver's own layout, field by
// field: it holds no host address and no queued events (a restore empties
// the queue). A restored block is read field by field into the fields'
// types, and its cursor type, page, floats and position are clamped into
// their ranges.
#include "bios/mouse.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "cpu/regs.h"
#include "dos/dos_tables.h"
#include "runtime/host.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "runtime/callback.h"
#include "runtime/vorlen.h"
#include "video/int10.h"

// Turns host motion and button reports into a pointer position, mickey counters and queued events,
// and serves INT 33h calls from the same state record. An input call updates the record, may queue
// an event, and a timer paces the IRQ 12 requests while events wait. INT74_Handler then takes the
// oldest event and stacks far addresses so that the program's event routine or PS/2 callback runs
// and returns through the driver's own stubs. MOUSE_Init has to run first, since it allocates
// those stubs, and a PS/2 callback has to be registered before PS/2 mode can be switched on.
MouseDriverState mouse;

namespace {

// Spacing of the interrupt requests while events wait, in the units of PIC_AddEvent.
constexpr float MOUSE_DELAY = 5.0f;
// The largest magnitude a restored position, mickey count or ratio keeps.
constexpr float MOUSE_FLOAT_LIMIT = 32768.0f;
constexpr uint8_t MOUSE_IRQ = 12;

// The AND mask keeps the character and drops attribute bits 3 and 7, then the XOR mask flips both
// colours: cell 0741h stays 0741h and becomes 7041h, grey on black turned into black on grey.
const uint16_t defaultTextAndMask = 0x77ff;
const uint16_t defaultTextXorMask = 0x7700;

// A quadratic curve that passes close to 1 at the default: 1 gives 0.33, 50 gives 2401/3600 + 1/3
// = 1.0003, and 100 gives 3.06.
float sensitivity_multiplier(uint16_t value) {
  const float v = float(value) - 1.0f;
  return v * v / 3600.0f + 1.0f / 3.0f;
}

void first_use_notice() {
  // The flag is cleared with the whole record in MOUSE_Init but not in Mouse_Reset, so repeated
  // resets by a program do not request the lock again.
  if (mouse.first_use_noticed) return;
  Mouse_AutoLock(true);
  mouse.first_use_noticed = true;
}

// Timer tick: it re-arms itself for as long as events are queued. An event that INT74_Handler had
// to leave because the event routine was still running is therefore offered again one delay later.
void MOUSE_Limit_Events(Bitu) {
  mouse.timer_in_progress = false;
  if (mouse.events) {
    mouse.timer_in_progress = true;
    PIC_AddEvent(MOUSE_Limit_Events, MOUSE_DELAY, 0, "mouse event timer");
    PIC_ActivateIRQ(MOUSE_IRQ);
  }
}

void start_event_timer() {
  // A running timer already covers the new event. Without this test each event would start its own
  // chain of ticks and the interrupt rate would no longer be limited.
  if (mouse.timer_in_progress) return;
  mouse.timer_in_progress = true;
  PIC_AddEvent(MOUSE_Limit_Events, MOUSE_DELAY, 0, "mouse event timer");
  PIC_ActivateIRQ(MOUSE_IRQ);
}

// Queues a button event as the newest entry unless the queue is full.
void add_button_event(uint8_t type) {
  if (mouse.events < MOUSE_QUEUE_SIZE) {
    // Shifting from the top down keeps entries from overwriting each other: with two queued, B A
    // becomes C B A, and the oldest stays at index events - 1, where INT74_Handler takes it.
    for (Bitu i = mouse.events; i; i--) mouse.event_queue[i] = mouse.event_queue[i - 1];
    mouse.event_queue[0] = {type, mouse.buttons};
    mouse.events++;
  }
  start_event_timer();
}

// Keeps a counter within what int16_t can hold after truncation: 32770 becomes -32766. The lower
// limit is -32769 because -32768.5 still truncates to -32768. One step of 65536 is applied, not a
// full modulo.
float wrap_mickeys(float v) {
  if (v >= 32768.0f) v -= 65536.0f;
  else if (v <= -32769.0f) v += 65536.0f;
  return v;
}

// The position as programs see it, rounded down to the mode's granularity: 123.7 with mask FFF8h
// reads as 120, while mouse.x keeps its finer value.
uint16_t masked_x() { return uint16_t(int32_t(mouse.x) & mouse.gran_x); }
uint16_t masked_y() { return uint16_t(int32_t(mouse.y) & mouse.gran_y); }

// Builds the callback's stack frame, four data words and then the far return address, and points
// cs:ip at the callback. With no callback registered it leaves stack and registers untouched,
// which INT74_Handler relies on to take back its own words.
void do_ps2_callback(uint8_t buttons) {
  if (!mouse.ps2_callback_init) return;
  const int16_t x = int16_t(mouse.x), y = int16_t(mouse.y);
  // Narrowing to 16 bits undoes the wrap of the position: from 32766 to -32766 is -65532, which
  // becomes a movement of 4. The y difference is reversed, so upward motion is positive.
  int16_t xdiff = int16_t(x - mouse.ps2_last_x);
  int16_t ydiff = int16_t(mouse.ps2_last_y - y);
  mouse.ps2_last_x = x;
  mouse.ps2_last_y = y;
  uint16_t status = uint16_t(0x08 | (buttons & 3));
  // Movement is split into overflow bit, sign bit and low byte. A difference of -300 sets 40h,
  // leaves -44 after the remainder, and is then sent as 212 with sign bit 10h.
  if (std::abs(xdiff) >= 256) status |= 0x40;
  if (std::abs(ydiff) >= 256) status |= 0x80;
  xdiff = int16_t(xdiff % 256);
  ydiff = int16_t(ydiff % 256);
  if (xdiff < 0) {
    xdiff = int16_t(xdiff + 256);
    status |= 0x10;
  }
  if (ydiff < 0) {
    ydiff = int16_t(ydiff + 256);
    status |= 0x20;
  }
  CPU_Push16(status);
  CPU_Push16(uint16_t(xdiff));
  CPU_Push16(uint16_t(ydiff));
  CPU_Push16(0);
  CPU_Push16(RealSeg(mouse.ps2_return));
  CPU_Push16(RealOff(mouse.ps2_return));
  SegSet16(cs, mouse.ps2_cb_seg);
  reg_ip = mouse.ps2_cb_ofs;
}

RealSegOff int74_return() { return CALLBACK_RealPointer(mouse.call_int74_ret); }

// Handles at most one event per interrupt. The event routine has priority over the PS/2 callback;
// an event that neither takes is dropped, and control goes straight to the return stub.
Bitu INT74_Handler() {
  if (mouse.events > 0 && !mouse.in_UIR) {
    mouse.events--;
    const MouseEvent ev = mouse.event_queue[mouse.events];
    if (ev.type & mouse.sub_mask) {
      reg_ax = ev.type;
      reg_bx = ev.buttons;
      // Buttons come from the queued event, but position and mickeys are those at delivery. This
      // is why Mouse_CursorMoved need not queue a second movement behind a waiting event.
      reg_cx = masked_x();
      reg_dx = masked_y();
      reg_si = uint16_t(int16_t(mouse.mickey_x));
      reg_di = uint16_t(int16_t(mouse.mickey_y));
      // The addresses are stacked in reverse order of use: the event routine on top, then
      // uir_return, which it returns to, then the point 7 bytes into the return stub. Changing the
      // order breaks the chain of returns.
      CPU_Push16(RealSeg(int74_return()));
      CPU_Push16(uint16_t(RealOff(int74_return()) + 7));
      CPU_Push16(RealSeg(mouse.uir_return));
      CPU_Push16(RealOff(mouse.uir_return));
      CPU_Push16(mouse.sub_seg);
      CPU_Push16(mouse.sub_ofs);
      // Holds back further events until UIR_Handler runs, so the event routine is not entered
      // again while it is still active.
      mouse.in_UIR = true;
      return 0;
    }
    if (mouse.ps2_mode) {
      // The PS/2 stub returns to this address after it has dropped the callback's four data words.
      CPU_Push16(RealSeg(int74_return()));
      CPU_Push16(RealOff(int74_return()));
      do_ps2_callback(ev.buttons);
      if (mouse.ps2_callback_init) return 0;
      // No callback was entered, so the return address pushed above has to come off again before
      // cs:ip is set directly.
      CPU_Pop16();
      CPU_Pop16();
    }
  }
  SegSet16(cs, RealSeg(int74_return()));
  reg_ip = RealOff(int74_return());
  return 0;
}

Bitu INT74_Ret_Handler() {
  // Re-arms the timer without requesting the interrupt at once, so the next event comes a full
  // delay after this one.
  if (mouse.events && !mouse.timer_in_progress) {
    mouse.timer_in_progress = true;
    PIC_AddEvent(MOUSE_Limit_Events, MOUSE_DELAY, 0, "mouse event timer");
  }
  return 0;
}

Bitu PS2_Handler() {
  // Discards the four words do_ps2_callback pushed. The stub's far return then finds the INT 74h
  // return address that lies beneath them.
  for (int i = 0; i < 4; i++) CPU_Pop16();
  return 0;
}

Bitu UIR_Handler() {
  mouse.in_UIR = false;
  return 0;
}

// ------------------------------------------------------------ state block
class StateBlock {
public:
  // The buffer must hold MOUSE_STATE_SIZE bytes and outlive the object. Reading and writing share
  // one position, so an object serves a single pass over the fields.
  explicit StateBlock(uint8_t* data) : data_(data) {}
  template <typename T>
  void put(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    // Field sizes are fixed by their types, so this can trip only when the field list outgrows the
    // block, never because of the bytes a guest supplies.
    if (pos_ + sizeof(T) > MOUSE_STATE_SIZE) E_Exit("MOUSE: state block overflow");
    std::memcpy(data_ + pos_, &value, sizeof(T));
    pos_ += sizeof(T);
  }
  // The block comes from the guest: every field is read into its own type,
  // so that any bytes give valid values (a bool from one byte, an enum from
  // its underlying integer, a float finite and within a screen's reach).
  template <typename T>
  void get(T& value) {
    if constexpr (std::is_array_v<T>) {
      // Going element by element applies the conversions below inside arrays too, and consumes the
      // same number of bytes as the whole-array copy in put.
      for (auto& element : value) get(element);
    } else {
      if (pos_ + sizeof(T) > MOUSE_STATE_SIZE) E_Exit("MOUSE: state block overflow");
      if constexpr (std::is_same_v<T, bool>) {
        static_assert(sizeof(bool) == 1);
        value = data_[pos_] != 0;
      } else if constexpr (std::is_enum_v<T>) {
        std::underlying_type_t<T> raw;
        std::memcpy(&raw, data_ + pos_, sizeof(raw));
        // Values outside the named ones pass through here; restore_state brings the cursor type
        // back into range afterwards.
        value = T(raw);
      } else if constexpr (std::is_floating_point_v<T>) {
        T raw;
        std::memcpy(&raw, data_ + pos_, sizeof(raw));
        // NaN is tested first because its comparisons are all false and clamp would hand it back.
        // Infinities end at the limit, which keeps the later conversions to int32_t defined.
        value = std::isnan(raw) ? T(0) : std::clamp(raw, T(-MOUSE_FLOAT_LIMIT), T(MOUSE_FLOAT_LIMIT));
      } else {
        static_assert(std::is_integral_v<T>);
        std::memcpy(&value, data_ + pos_, sizeof(T));
      }
      pos_ += sizeof(T);
    }
  }

private:
  uint8_t* data_;
  size_t pos_ = 0;
};

// The fields of the state block, in order, for saving (Put) and restoring
// (Get). Callback numbers and stub addresses stay the driver's own.
template <typename Block, typename Op>
void state_fields(Block& b, Op op) {
  // This order and these types are the block's format: inserting or moving a line shifts the
  // fields after it and makes blocks already saved unreadable. The fields take 471 of the 496
  // bytes, so 25 are left for additions.
  MouseDriverState& m = mouse;
  op(b, m.ps2_callback_init);
  op(b, m.ps2_mode);
  op(b, m.ps2_cb_seg);
  op(b, m.ps2_cb_ofs);
  op(b, m.ps2_last_x);
  op(b, m.ps2_last_y);
  op(b, m.userdefScreenMask);
  op(b, m.userdefCursorMask);
  op(b, m.buttons);
  op(b, m.times_pressed);
  op(b, m.times_released);
  op(b, m.last_released_x);
  op(b, m.last_released_y);
  op(b, m.last_pressed_x);
  op(b, m.last_pressed_y);
  op(b, m.hidden);
  op(b, m.min_x);
  op(b, m.max_x);
  op(b, m.min_y);
  op(b, m.max_y);
  op(b, m.mickey_x);
  op(b, m.mickey_y);
  op(b, m.x);
  op(b, m.y);
  op(b, m.sub_seg);
  op(b, m.sub_ofs);
  op(b, m.sub_mask);
  op(b, m.background);
  op(b, m.backposx);
  op(b, m.backposy);
  op(b, m.backData);
  op(b, m.user_masks);
  op(b, m.clipx);
  op(b, m.clipy);
  op(b, m.hotx);
  op(b, m.hoty);
  op(b, m.textAndMask);
  op(b, m.textXorMask);
  op(b, m.mickeysPerPixel_x);
  op(b, m.mickeysPerPixel_y);
  op(b, m.pixelPerMickey_x);
  op(b, m.pixelPerMickey_y);
  op(b, m.senv_x_val);
  op(b, m.senv_y_val);
  op(b, m.dspeed_val);
  op(b, m.senv_x);
  op(b, m.senv_y);
  op(b, m.updateRegion_x);
  op(b, m.updateRegion_y);
  op(b, m.doubleSpeedThreshold);
  op(b, m.language);
  op(b, m.cursorType);
  op(b, m.oldhidden);
  op(b, m.page);
  op(b, m.enabled);
  op(b, m.inhibit_draw);
  op(b, m.mode);
  op(b, m.gran_x);
  op(b, m.gran_y);
}

void save_state(LinearAddr to) {
  // Zeroed so that the unused bytes at the end do not carry host stack contents into guest memory.
  uint8_t data[MOUSE_STATE_SIZE] = {};
  StateBlock block(data);
  state_fields(block, [](StateBlock& b, auto& field) { b.put(field); });
  MEM_BlockWrite(to, data, MOUSE_STATE_SIZE);
}

void restore_state(LinearAddr from) {
  uint8_t data[MOUSE_STATE_SIZE];
  MEM_BlockRead(from, data, MOUSE_STATE_SIZE);
  StateBlock block(data);
  state_fields(block, [](StateBlock& b, auto& field) { b.get(field); });
  // Queued events are input of the moment, not state: none survive.
  mouse.events = 0;
  if (uint16_t(mouse.cursorType) > uint16_t(MouseCursorType::UserGraphics)) mouse.cursorType = MouseCursorType::Software;
  mouse.page &= 7;
  // std::clamp is undefined when the lower bound exceeds the upper, and a restored block may hold
  // such a range, so the bounds are compared first.
  if (mouse.min_x <= mouse.max_x) mouse.x = std::clamp(mouse.x, float(mouse.min_x), float(mouse.max_x));
  if (mouse.min_y <= mouse.max_y) mouse.y = std::clamp(mouse.y, float(mouse.min_y), float(mouse.max_y));
}

// Values are capped at 100, so 150 acts as 100. A zero on either axis leaves both multipliers at
// their previous setting.
void set_sensitivity(uint16_t px, uint16_t py, uint16_t dspeed) {
  mouse.senv_x_val = px < 100 ? px : 100;
  mouse.senv_y_val = py < 100 ? py : 100;
  mouse.dspeed_val = dspeed < 100 ? dspeed : 100;
  if (mouse.senv_x_val && mouse.senv_y_val) {
    mouse.senv_x = sensitivity_multiplier(mouse.senv_x_val);
    mouse.senv_y = sensitivity_multiplier(mouse.senv_y_val);
  }
}

// AX=0004h for one axis.
float set_axis(float position, int16_t value, int16_t min, int16_t max, uint16_t gran) {
  if (value >= max) return max;
  if (min >= value) return min;
  // Writing back the position just read keeps the finer one: at 123.7 with mask FFF8h, setting 120
  // leaves 123.7, while setting 121 moves to 121. Otherwise a program that does this regularly
  // would hold back slow movement.
  if ((int32_t(position) & gran) != value) return value;
  return position;
}

// Entry for far calls that pass the near addresses of four variables. The values are loaded into
// the registers, INT33_Handler does the work, and the results are stored back. The arguments start
// at sp+4, above the far return address, and the stub's return drops their 8 bytes.
Bitu MOUSE_BD_Handler() {
  // The DS offsets of the variables holding DX, CX, BX and AX.
  const uint16_t rdxpt = real_readw(SegValue(ss), uint16_t(reg_sp + 0x04));
  const uint16_t rcxpt = real_readw(SegValue(ss), uint16_t(reg_sp + 0x06));
  const uint16_t rbxpt = real_readw(SegValue(ss), uint16_t(reg_sp + 0x08));
  const uint16_t raxpt = real_readw(SegValue(ss), uint16_t(reg_sp + 0x0a));
  const uint16_t ds_seg = SegValue(ds);
  reg_ax = real_readw(ds_seg, raxpt);
  reg_bx = real_readw(ds_seg, rbxpt);
  reg_cx = real_readw(ds_seg, rcxpt);
  reg_dx = real_readw(ds_seg, rdxpt);
  // Saved because INT33_Handler may replace AX, and the steps after the call still depend on the
  // function number.
  const uint16_t function = reg_ax;
  if (reg_ax <= 0x17) {
    switch (reg_ax) {
      // These functions take a pointer in ES:DX, but the caller passes only an offset, so its data
      // segment supplies ES.
      case 0x09:
      case 0x16:
      case 0x17: SegSet16(es, ds_seg); break;
      case 0x0c:
      // Here the caller may name the segment in BX; zero selects its data segment.
      case 0x14: SegSet16(es, reg_bx ? reg_bx : ds_seg); break;
      case 0x10:
        // The last argument is the address of four consecutive words holding the region, not of a
        // single DX value.
        reg_cx = real_readw(ds_seg, rdxpt);
        reg_dx = real_readw(ds_seg, uint16_t(rdxpt + 2));
        reg_si = real_readw(ds_seg, uint16_t(rdxpt + 4));
        reg_di = real_readw(ds_seg, uint16_t(rdxpt + 6));
        break;
      default: break;
    }
  }
  INT33_Handler();
  real_writew(ds_seg, raxpt, reg_ax);
  real_writew(ds_seg, rbxpt, reg_bx);
  real_writew(ds_seg, rcxpt, reg_cx);
  real_writew(ds_seg, rdxpt, reg_dx);
  // These two functions return a segment in ES, which has no variable of its own. It has to be
  // stored after the plain write-back, which would otherwise overwrite it.
  if (function == 0x1f) real_writew(ds_seg, rbxpt, SegValue(es));
  else if (function == 0x14) real_writew(ds_seg, rcxpt, SegValue(es));
  reg_ax = function;
  return 0;
}

}  // namespace

// Has to run while mouse.hidden is still 0: both restore functions do nothing for a hidden cursor,
// and its image would stay on the screen.
void Mouse_RemoveCursor() {
  if (CurMode && CurMode->type == M_TEXT) RestoreCursorBackgroundText();
  else RestoreCursorBackground();
}

// Motion is scaled to pixels, then by sensitivity, then back to mickeys for the counters. With the
// reset ratios and a multiplier near 1, yrel = 10 moves 5 pixels and counts 10 mickeys outside
// PS/2 mode.
void Mouse_CursorMoved(float xrel, float yrel, float x, float y, bool emulate) {
  float dx = xrel * mouse.pixelPerMickey_x;
  float dy = yrel * mouse.pixelPerMickey_y;
  // A multiplier of 1 or more skips single steps to keep fine positioning: at 3.06 a step of 1
  // moves 1 pixel, a step of 2 about 6. Smaller multipliers slow every step.
  if (!(mouse.senv_x >= 1.0f && std::fabs(xrel) <= 1.0f)) dx *= mouse.senv_x;
  if (!(mouse.senv_y >= 1.0f && std::fabs(yrel) <= 1.0f)) dy *= mouse.senv_y;
  // Cancels the default vertical ratio of 0.5, so both axes move alike at the reset ratios.
  if (mouse.ps2_mode) dy *= 2.0f;

  mouse.mickey_x = wrap_mickeys(mouse.mickey_x + mouse.mickeysPerPixel_x * dx);
  mouse.mickey_y = wrap_mickeys(mouse.mickey_y + mouse.mickeysPerPixel_y * dy);

  if (emulate) {
    mouse.x += dx;
    mouse.y += dy;
  } else if (CurMode && CurMode->type == M_TEXT) {
    // The BIOS byte at 484h holds the last row's number, hence the added 1. Cells count as 8 by 8
    // units: the middle of 80 columns is 0.5 * 80 * 8 = 320.
    const Bitu rows = IS_EGAVGA_ARCH() ? Bitu(mem_readb(0x484)) + 1 : 25;
    mouse.x = x * float(mem_readw(0x44a)) * 8.0f;
    mouse.y = y * float(rows) * 8.0f;
  } else if (mouse.max_x < 1 || mouse.max_y < 1 ||
             (mouse.max_x >= 2048 && mouse.max_y >= 2048 && mouse.max_x == mouse.max_y)) {
    mouse.x += xrel;
    mouse.y += yrel;
  } else {
    mouse.x = float(mouse.max_x) * x;
    mouse.y = float(mouse.max_y) * y;
  }

  // PS/2 callbacks receive differences, so the position runs on as a wrapping counter; clamping it
  // would stop reported movement at the edges.
  if (mouse.ps2_mode) {
    mouse.x = wrap_mickeys(mouse.x);
    mouse.y = wrap_mickeys(mouse.y);
  } else {
    if (mouse.x > mouse.max_x) mouse.x = mouse.max_x;
    if (mouse.x < mouse.min_x) mouse.x = mouse.min_x;
    if (mouse.y > mouse.max_y) mouse.y = mouse.max_y;
    if (mouse.y < mouse.min_y) mouse.y = mouse.min_y;
  }

  // Movement is queued only into an empty queue. If events are waiting, the next delivery reports
  // the new position anyway, and a part-filled queue keeps its room for buttons.
  if (mouse.events == 0) {
    mouse.event_queue[0] = {MOUSE_HAS_MOVED, mouse.buttons};
    mouse.events = 1;
  } else if (mouse.events < MOUSE_QUEUE_SIZE) {
    DrawCursor();
    return;
  }
  start_event_timer();
  DrawCursor();
}

// Places the pointer directly, with no clamping to the range, no mickeys and no event for the
// program.
void Mouse_CursorSet(float x, float y) {
  mouse.x = x;
  mouse.y = y;
  DrawCursor();
}

void Mouse_ButtonPressed(uint8_t button) {
  if (button > 2 || (mouse.buttons & (1 << button))) return;
  // Updated before queueing, because add_button_event copies the button state into the event.
  mouse.buttons |= uint8_t(1 << button);
  // Each button's bits lie two above the previous one's: for button 1, 02h << 2 gives 08h, the
  // right press.
  add_button_event(uint8_t(MOUSE_LEFT_PRESSED << (2 * button)));
  // Counted even when the full queue dropped the event, so functions 05h and 06h do not depend on
  // delivery.
  mouse.times_pressed[button]++;
  mouse.last_pressed_x[button] = masked_x();
  mouse.last_pressed_y[button] = masked_y();
}

void Mouse_ButtonReleased(uint8_t button) {
  if (button > 2 || !(mouse.buttons & (1 << button))) return;
  mouse.buttons &= uint8_t(~(1 << button));
  add_button_event(uint8_t(MOUSE_LEFT_RELEASED << (2 * button)));
  mouse.times_released[button]++;
  mouse.last_released_x[button] = masked_x();
  mouse.last_released_y[button] = masked_y();
}

// Refuses to enable without a registered callback, and then leaves the mode off and IRQ 12 masked.
bool Mouse_SetPS2State(bool use) {
  if (use && !mouse.ps2_callback_init) {
    mouse.ps2_mode = false;
    PIC_SetIRQMask(MOUSE_IRQ, true);
    return false;
  }
  mouse.ps2_mode = use;
  Mouse_AutoLock(mouse.ps2_mode);
  PIC_SetIRQMask(MOUSE_IRQ, !mouse.ps2_mode);
  return true;
}

void Mouse_ChangePS2Callback(uint16_t pseg, uint16_t pofs) {
  // The address 0:0 unregisters the callback. PS/2 mode itself stays as it is, and INT74_Handler
  // copes with the absent callback.
  if (pseg == 0 && pofs == 0) {
    mouse.ps2_callback_init = false;
    Mouse_AutoLock(false);
    return;
  }
  mouse.ps2_callback_init = true;
  mouse.ps2_cb_seg = pseg;
  mouse.ps2_cb_ofs = pofs;
  Mouse_AutoLock(true);
}

void Mouse_BeforeNewVideoMode(bool) {
  // The old image has to go before hidden is raised and while the saved background still matches
  // the screen. Raising oldhidden too keeps function 20h from showing the cursor by accident.
  Mouse_RemoveCursor();
  mouse.hidden = 1;
  mouse.oldhidden = 1;
  mouse.background = false;
}

void Mouse_AfterNewVideoMode(bool) {
  mouse.inhibit_draw = false;
  mouse.gran_x = 0xffff;
  mouse.gran_y = 0xffff;
  // The mode comes from the BIOS data area, so the video BIOS must have stored the new number
  // before this call.
  const uint8_t mode = mem_readb(0x449);
  switch (mode) {
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x07: {
      // Coordinates span 640 units in every mode handled here, so a cell of a 40-column mode is 16
      // units wide and one of an 80-column mode 8.
      mouse.gran_x = mode < 2 ? 0xfff0 : 0xfff8;
      mouse.gran_y = 0xfff8;
      const Bitu rows = IS_EGAVGA_ARCH() ? mem_readb(0x484) : 24;
      // rows is the number of the last row: 24 gives 8 * 24 + 7 = 199 and 49 gives 399. Values
      // outside 1 to 250 fall back to 199.
      mouse.max_y = rows >= 1 && rows <= 250 ? int16_t(8 * rows + 7) : 199;
      break;
    }
    case 0x04: case 0x05: case 0x06: case 0x08: case 0x09: case 0x0a: case 0x0e: mouse.max_y = 199; break;
    case 0x0d:
    case 0x13:
      // One pixel of these 320-wide modes covers two units, so the lowest bit is masked off.
      mouse.gran_x = 0xfffe;
      mouse.max_y = 199;
      break;
    case 0x0f:
    case 0x10: mouse.max_y = 349; break;
    case 0x11:
    case 0x12: mouse.max_y = 479; break;
    default:  // VESA modes and others: no cursor
      // Returning here leaves the range, queue, hot spot and masks of the previous mode in place.
      mouse.inhibit_draw = true;
      return;
  }
  mouse.mode = mode;
  mouse.max_x = 639;
  mouse.min_x = 0;
  mouse.min_y = 0;
  mouse.events = 0;
  mouse.timer_in_progress = false;
  // The pending tick has to go together with the flag; otherwise it would run beside the next
  // timer and double the interrupt rate.
  PIC_RemoveEvents(MOUSE_Limit_Events);
  mouse.hotx = 0;
  mouse.hoty = 0;
  mouse.user_masks = false;
  mouse.textAndMask = defaultTextAndMask;
  mouse.textXorMask = defaultTextXorMask;
  mouse.page = 0;
  mouse.enabled = true;
  // A bottom edge of -1 makes the update region empty, as y does not go below the minimum of 0 set
  // above.
  mouse.updateRegion_y[1] = -1;
  mouse.doubleSpeedThreshold = 64;
  mouse.language = 0;
  mouse.cursorType = MouseCursorType::Software;
  // The next PS/2 packet then starts from the current position instead of reporting a jump.
  mouse.ps2_last_x = int16_t(mouse.x);
  mouse.ps2_last_y = int16_t(mouse.y);
}

void Mouse_Reset() {
  Mouse_RemoveCursor();
  mouse.hidden = 1;
  mouse.oldhidden = 1;
  mouse.background = false;
  // Has to come before the centring below, which uses the limits set here: 320 by 100 for a
  // 200-line mode.
  Mouse_AfterNewVideoMode(false);
  // Each pair is reciprocal, and function 0Fh keeps it so; the conversion there and back in
  // Mouse_CursorMoved depends on it.
  mouse.mickeysPerPixel_x = 1.0f;
  mouse.mickeysPerPixel_y = 2.0f;
  mouse.pixelPerMickey_x = 1.0f;
  mouse.pixelPerMickey_y = 0.5f;
  mouse.mickey_x = 0.0f;
  mouse.mickey_y = 0.0f;
  mouse.buttons = 0;
  for (Bitu but = 0; but < 3; but++) {
    mouse.times_pressed[but] = 0;
    mouse.times_released[but] = 0;
    mouse.last_pressed_x[but] = 0;
    mouse.last_pressed_y[but] = 0;
    mouse.last_released_x[but] = 0;
    mouse.last_released_y[but] = 0;
  }
  mouse.x = float((mouse.max_x + 1) / 2);
  mouse.y = float((mouse.max_y + 1) / 2);
  mouse.sub_mask = 0;
  // Lets events flow again if the previous event routine never returned to its stub.
  mouse.in_UIR = false;
}

// Dispatches on AX with arguments and results in the guest's registers. Unknown functions leave
// the registers unchanged.
Bitu INT33_Handler() {
  switch (reg_ax) {
    case 0x00:  // reset
      PIC_SetIRQMask(MOUSE_IRQ, false);
      [[fallthrough]];
    case 0x21:  // software reset
      reg_ax = 0xffff;
      reg_bx = 3;
      Mouse_Reset();
      first_use_notice();
      break;
    case 0x01:  // show
      // Hides are counted: after two hides it takes two shows to bring the cursor back, and extra
      // shows do not go below 0.
      if (mouse.hidden) mouse.hidden--;
      mouse.updateRegion_y[1] = -1;
      DrawCursor();
      if (!mouse.hidden) first_use_notice();
      break;
    case 0x02:  // hide
      // Erased first, since raising the count would turn the erase into a no-op.
      Mouse_RemoveCursor();
      mouse.hidden++;
      break;
    case 0x03:  // position and buttons
      reg_bx = mouse.buttons;
      reg_cx = masked_x();
      reg_dx = masked_y();
      first_use_notice();
      break;
    case 0x04:  // set position
      mouse.x = set_axis(mouse.x, int16_t(reg_cx), mouse.min_x, mouse.max_x, mouse.gran_x);
      mouse.y = set_axis(mouse.y, int16_t(reg_dx), mouse.min_y, mouse.max_y, mouse.gran_y);
      DrawCursor();
      break;
    case 0x05:    // press data
    case 0x06: {  // release data
      // Decided before AX is overwritten with the button state.
      const bool press = reg_ax == 0x05;
      const Bitu but = reg_bx > 1 ? 2 : reg_bx;
      reg_ax = mouse.buttons;
      if (press) {
        reg_cx = mouse.last_pressed_x[but];
        reg_dx = mouse.last_pressed_y[but];
        reg_bx = mouse.times_pressed[but];
        // Reading clears the count, so each call reports the presses since the last one for that
        // button.
        mouse.times_pressed[but] = 0;
      } else {
        reg_cx = mouse.last_released_x[but];
        reg_dx = mouse.last_released_y[but];
        reg_bx = mouse.times_released[but];
        mouse.times_released[but] = 0;
      }
      first_use_notice();
      break;
    }
    case 0x07:    // horizontal range
    case 0x08: {  // vertical range
      const int16_t a = int16_t(reg_cx), b = int16_t(reg_dx);
      // Limits may come in either order: CX = 639 and DX = 0 give 0 to 639. The pointer is then
      // pulled into the new range.
      const int16_t lo = a < b ? a : b, hi = a < b ? b : a;
      float& pos = reg_ax == 0x07 ? mouse.x : mouse.y;
      if (reg_ax == 0x07) {
        mouse.min_x = lo;
        mouse.max_x = hi;
      } else {
        mouse.min_y = lo;
        mouse.max_y = hi;
      }
      if (pos > hi) pos = hi;
      if (pos < lo) pos = lo;
      break;
    }
    case 0x09:  // graphics cursor
      for (Bitu i = 0; i < 16; i++) {
        // The 16 screen mask words come first and the cursor mask 32 bytes later; offsets wrap
        // within the segment.
        mouse.userdefScreenMask[i] = real_readw(SegValue(es), uint16_t(reg_dx + i * 2));
        mouse.userdefCursorMask[i] = real_readw(SegValue(es), uint16_t(reg_dx + 32 + i * 2));
      }
      mouse.user_masks = true;
      mouse.hotx = int16_t(reg_bx);
      mouse.hoty = int16_t(reg_cx);
      mouse.cursorType = MouseCursorType::UserGraphics;
      DrawCursor();
      break;
    case 0x0a:  // text cursor
      mouse.cursorType = reg_bx ? MouseCursorType::Hardware : MouseCursorType::Software;
      mouse.textAndMask = reg_cx;
      mouse.textXorMask = reg_dx;
      if (reg_bx) INT10_SetCursorShape(reg_cl, reg_dl);
      DrawCursor();
      break;
    case 0x27:  // screen masks and mickeys
      reg_ax = mouse.textAndMask;
      reg_bx = mouse.textXorMask;
      [[fallthrough]];
    case 0x0b:  // motion counters
      reg_cx = uint16_t(int16_t(mouse.mickey_x));
      reg_dx = uint16_t(int16_t(mouse.mickey_y));
      // Clearing also drops the fraction of a mickey that the returned integer left out.
      mouse.mickey_x = 0;
      mouse.mickey_y = 0;
      first_use_notice();
      break;
    case 0x0c:  // event routine
      mouse.sub_mask = reg_cx;
      mouse.sub_seg = SegValue(es);
      mouse.sub_ofs = reg_dx;
      if (reg_cx) first_use_notice();
      break;
    case 0x0f:  // mickey ratio
      // A zero would divide by zero, so such a call changes nothing. CX = 8 and DX = 16 give 1 and
      // 2 mickeys per pixel.
      if (int16_t(reg_cx) != 0 && int16_t(reg_dx) != 0) {
        const float cx = float(int16_t(reg_cx)), dx = float(int16_t(reg_dx));
        mouse.mickeysPerPixel_x = cx / 8.0f;
        mouse.mickeysPerPixel_y = dx / 8.0f;
        mouse.pixelPerMickey_x = 8.0f / cx;
        mouse.pixelPerMickey_y = 8.0f / dx;
      }
      break;
    case 0x10:  // update region
      mouse.updateRegion_x[0] = int16_t(reg_cx);
      mouse.updateRegion_y[0] = int16_t(reg_dx);
      mouse.updateRegion_x[1] = int16_t(reg_si);
      mouse.updateRegion_y[1] = int16_t(reg_di);
      DrawCursor();
      break;
    case 0x11:  // buttons
      reg_ax = 0xffff;
      reg_bx = 3;
      break;
    case 0x13: mouse.doubleSpeedThreshold = reg_bx ? reg_bx : 64; break;
    case 0x14: {  // exchange event routine
      // Copied out first, because the new values replace the fields before the old ones are
      // returned.
      const uint16_t oldSeg = mouse.sub_seg, oldOfs = mouse.sub_ofs, oldMask = mouse.sub_mask;
      mouse.sub_seg = SegValue(es);
      mouse.sub_ofs = reg_dx;
      mouse.sub_mask = reg_cx;
      reg_cx = oldMask;
      reg_dx = oldOfs;
      SegSet16(es, oldSeg);
      break;
    }
    case 0x15: reg_bx = MOUSE_STATE_SIZE; break;
    case 0x16: save_state(SegBase(es) + reg_dx); break;
    case 0x17: restore_state(SegBase(es) + reg_dx); break;
    case 0x1a: set_sensitivity(reg_bx, reg_cx, reg_dx); break;
    case 0x1b:
      reg_bx = mouse.senv_x_val;
      reg_cx = mouse.senv_y_val;
      reg_dx = mouse.dspeed_val;
      break;
    case 0x1d: mouse.page = reg_bl; break;
    case 0x1e: reg_bx = mouse.page; break;
    case 0x1f:  // disable
      reg_bx = 0;
      SegSet16(es, 0);
      mouse.enabled = false;
      // Function 20h puts this count back, so enabling returns to the earlier visibility.
      mouse.oldhidden = mouse.hidden;
      mouse.hidden = 1;
      break;
    case 0x20:  // enable
      mouse.enabled = true;
      mouse.hidden = mouse.oldhidden;
      break;
    case 0x22: mouse.language = reg_bx; break;
    case 0x23: reg_bx = mouse.language; break;
    case 0x24:  // version: PS/2 mouse
      reg_bx = 0x805;
      reg_cx = 0x0400;
      break;
    case 0x26:
      reg_bx = mouse.enabled ? 0x0000 : 0xffff;
      reg_cx = uint16_t(mouse.max_x);
      reg_dx = uint16_t(mouse.max_y);
      break;
    case 0x2a:
      // Hide count negated into a byte: 0 while visible, FFh after one hide.
      reg_al = uint8_t(-mouse.hidden);
      reg_ah = 0;
      reg_bx = uint16_t(mouse.hotx);
      reg_cx = uint16_t(mouse.hoty);
      reg_dx = 4;
      break;
    case 0x31:
      reg_ax = uint16_t(mouse.min_x);
      reg_bx = uint16_t(mouse.min_y);
      reg_cx = uint16_t(mouse.max_x);
      reg_dx = uint16_t(mouse.max_y);
      break;
    default: break;
  }
  return 0;
}

void MOUSE_Init(Section*) {
  mouse = MouseDriverState{};
  // The INT 33h entry at (P-1):0010h with the far-call entry inside the
  // bytes it jumps over.
  const uint16_t seg = uint16_t(DOS_GetMemory(1) - 1);
  mouse.call_int33 = CALLBACK_Allocate();
  CALLBACK_Setup(mouse.call_int33, &INT33_Handler, CallbackKind::MouseDriverEntry, PhysMake(seg, 0x10), "Mouse");
  // With P the allocated block, (P-1):0010h is the linear address P:0000h, and the far entry
  // follows two bytes after it.
  RealSetVec(0x33, RealMake(seg, 0x10));
  const Bitu call_mouse_bd = CALLBACK_Allocate();
  CALLBACK_Setup(call_mouse_bd, &MOUSE_BD_Handler, CallbackKind::FarReturnPop8, PhysMake(seg, 0x12), "MouseBD");

  mouse.call_int74 = CALLBACK_Allocate();
  CALLBACK_Setup(mouse.call_int74, &INT74_Handler, CallbackKind::MouseInterrupt, "int 74");
  RealSetVec(0x74, CALLBACK_RealPointer(mouse.call_int74));
  mouse.call_int74_ret = CALLBACK_Allocate();
  CALLBACK_Setup(mouse.call_int74_ret, &INT74_Ret_Handler, CallbackKind::MouseInterruptReturn, "int 74 ret");
  mouse.call_ps2 = CALLBACK_Allocate();
  CALLBACK_Setup(mouse.call_ps2, &PS2_Handler, CallbackKind::FarReturn, "ps2 bios callback");
  // Kept as a far address for the handlers to push onto the guest stack.
  mouse.ps2_return = CALLBACK_RealPointer(mouse.call_ps2);
  mouse.call_uir = CALLBACK_Allocate();
  CALLBACK_Setup(mouse.call_uir, &UIR_Handler, CallbackKind::FarReturnCli, "mouse uir ret");
  mouse.uir_return = CALLBACK_RealPointer(mouse.call_uir);

  // Set before Mouse_Reset so that its cursor removal does nothing, as no background has been
  // saved yet.
  mouse.hidden = 1;
  mouse.mode = 0xff;
  mouse.sub_seg = 0x6362;
  mouse.sub_ofs = 0;
  mouse.sub_mask = 0;
  PIC_SetIRQMask(MOUSE_IRQ, false);
  Mouse_Reset();
  // Mouse_Reset does not touch sensitivity, so the starting values are set here and a program's
  // own setting outlasts later resets.
  mouse.senv_x_val = mouse.senv_y_val = mouse.dspeed_val = 50;
  mouse.senv_x = mouse.senv_y = sensitivity_multiplier(50);
}
