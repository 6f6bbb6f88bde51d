// The mouse driver: INT 33h, the event queue fed by the host and delivered
// on IRQ 12 (INT 74h) to a program's event routine or the PS/2 BIOS
// callback, and the cursor drawn into video memory.
#pragma once

#include "runtime/types.h"

class Section;

constexpr Bitu MOUSE_QUEUE_SIZE = 32;
constexpr uint16_t MOUSE_STATE_SIZE = 0x1f0;  // INT 33h AX=0015h

// Event bits.
enum : uint8_t {
  MOUSE_HAS_MOVED = 0x01,
  MOUSE_LEFT_PRESSED = 0x02,
  MOUSE_LEFT_RELEASED = 0x04,
  MOUSE_RIGHT_PRESSED = 0x08,
  MOUSE_RIGHT_RELEASED = 0x10,
  MOUSE_MIDDLE_PRESSED = 0x20,
  MOUSE_MIDDLE_RELEASED = 0x40,
};

enum class MouseCursorType : uint16_t { Software = 0, Hardware = 1, UserGraphics = 2 };

struct MouseEvent {
  uint8_t type;
  uint8_t buttons;
};

// The driver state record.
struct MouseDriverState {
  bool ps2_callback_init;
  bool ps2_mode;
  uint8_t gfxReg3CE[9];  // saved VGA graphics controller registers
  uint8_t index3C4, gfxReg3C5;
  bool first_use_noticed;
  uint16_t ps2_cb_seg, ps2_cb_ofs;
  int16_t ps2_last_x, ps2_last_y;
  RealSegOff ps2_return, uir_return;
  Bitu call_int33, call_int74, call_int74_ret, call_ps2, call_uir;
  uint16_t userdefScreenMask[16];
  uint16_t userdefCursorMask[16];
  uint8_t buttons;  // bit 0 left, 1 right, 2 middle
  uint16_t times_pressed[3], times_released[3];
  uint16_t last_released_x[3], last_released_y[3];
  uint16_t last_pressed_x[3], last_pressed_y[3];
  int16_t hidden;  // the cursor shows at 0
  int16_t min_x, max_x, min_y, max_y;
  float mickey_x, mickey_y;
  float x, y;
  MouseEvent event_queue[MOUSE_QUEUE_SIZE];  // entry 0 is the newest
  uint8_t events;
  uint16_t sub_seg, sub_ofs, sub_mask;
  bool background;
  int16_t backposx, backposy;
  uint8_t backData[256];
  bool user_masks;  // the user's screen and cursor masks are selected
  int16_t clipx, clipy;
  int16_t hotx, hoty;
  uint16_t textAndMask, textXorMask;
  float mickeysPerPixel_x, mickeysPerPixel_y;
  float pixelPerMickey_x, pixelPerMickey_y;
  uint16_t senv_x_val, senv_y_val, dspeed_val;
  float senv_x, senv_y;
  int16_t updateRegion_x[2], updateRegion_y[2];
  uint16_t doubleSpeedThreshold;
  uint16_t language;
  MouseCursorType cursorType;
  int16_t oldhidden;
  uint8_t page;
  bool enabled;
  bool inhibit_draw;
  bool timer_in_progress;
  bool in_UIR;
  uint8_t mode;  // BIOS mode number, FFh before the first mode set
  uint16_t gran_x, gran_y;
};
extern MouseDriverState mouse;

void MOUSE_Init(Section* section);
void Mouse_Reset();

// From the input mapper. Buttons: 0 left, 1 right, 2 middle; a press of a
// button already down and a release of one already up are ignored.
// Relative motion in mickeys; absolute positions 0.0-1.0 when emulate is
// false.
void Mouse_CursorMoved(float xrel, float yrel, float x, float y, bool emulate);
void Mouse_ButtonPressed(uint8_t button);
void Mouse_ButtonReleased(uint8_t button);
void Mouse_CursorSet(float x, float y);

// From the video BIOS around every mode set and font load.
void Mouse_BeforeNewVideoMode(bool setmode);
void Mouse_AfterNewVideoMode(bool setmode);

// The PS/2 side, driven by INT 15h AH=C2h.
bool Mouse_SetPS2State(bool use);
void Mouse_ChangePS2Callback(uint16_t pseg, uint16_t pofs);

Bitu INT33_Handler();

// Cursor drawing (mouse_cursor.cpp).
void DrawCursor();
void DrawCursorText();
void RestoreCursorBackground();
void RestoreCursorBackgroundText();
void SaveVgaRegisters();
void RestoreVgaRegisters();
// Takes the cursor off the screen, text or graphics.
void Mouse_RemoveCursor();
