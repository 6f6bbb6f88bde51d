// The render front: between the video adapter, which produces each frame as
// source lines in one pixel format, and the host video shim. It picks the
// scaler and the output format for each geometry, skips frames, turns the
// palette of 8-bit sources into host pixels, and routes the adapter's lines
// to a line function so that a line equal to the last drawn frame's costs a
// comparison and nothing more.
//
// The adapter drives it as: RENDER_SetSize on every geometry change; per
// frame RENDER_StartUpdate, then, only when that returned true, one call of
// RENDER_DrawLine per source line from the top, then RENDER_EndUpdate(false);
// RENDER_EndUpdate(true) abandons a frame. The DAC calls RENDER_SetPal.
#pragma once

#include <cstdint>

#include "runtime/types.h"
#include "video/render_scalers.h"

class Section;
class Section_prop;

// Largest source accepted by RENDER_SetSize.
constexpr Bitu RENDER_MAX_WIDTH = 1280;
constexpr Bitu RENDER_MAX_HEIGHT = 1024;

// Scaler family chosen by the "scaler" setting.
enum RenderScalerOp : int32_t {
  RENDER_OP_NORMAL = 0,
  RENDER_OP_ADVMAME = 1,
  RENDER_OP_ADVINTERP = 2,
  RENDER_OP_HQ = 3,
  RENDER_OP_2XSAI = 4,
  RENDER_OP_SUPER2XSAI = 5,
  RENDER_OP_SUPEREAGLE = 6,
  RENDER_OP_TV = 7,
  RENDER_OP_RGB = 8,
  RENDER_OP_SCAN = 9,
};

// Pixel format codes of inMode and outMode.
enum RenderPixelMode : int32_t { RENDER_MODE_8 = 0, RENDER_MODE_15 = 1, RENDER_MODE_16 = 2, RENDER_MODE_32 = 3 };

// One palette entry as the host shim takes it: red, green, blue and a byte
// that is never written.
struct RenderPalEntry {
  uint8_t red, green, blue, unused;
};

struct Render_t {
  Bitu width = 0;      // source line width in pixels, 1 to 1280
  Bitu lineWords = 0;  // source line length in whole 8-byte words
  Bitu height = 0;     // source lines per frame, 1 to 1024
  Bitu bpp = 0;        // source format 8, 15, 16 or 32; 0 until a size is accepted
  bool doubleWidth = false;
  bool doubleHeight = false;
  double ratio = 0.0;  // vertical stretch for correct proportions (below 1: widen by 1/ratio)
  float fps = 0.0f;    // source frames per second; the front end announces it
  int32_t skipCount = 0;  // frames skipped since the last drawn one
  int32_t skipMax = 0;    // frames skipped between two drawn frames, 0 to 10
  Bitu size = 0;          // scale from the setting, 1 to 3; 0 before the first RENDER_Init
  int32_t inMode = 0;     // RenderPixelMode of the source
  int32_t outMode = 0;    // RenderPixelMode of the output
  int32_t op = 0;         // RenderScalerOp
  bool clearCache = false;  // the next drawn frame redraws every line
  bool forced = false;      // the scaler applies to modes that are not doubled too
  ScalerLineFunction lineHandler = nullptr;
  ScalerLineFunction linePalHandler = nullptr;  // 8-bit sources: frames with a changed palette
  ScalerRowFunction complexHandler = nullptr;   // pattern scalers only
  Bitu blocks = 0;     // width / 16
  Bitu lastBlock = 0;  // width % 16
  Bitu outPitch = 0;   // bytes between output lines, as the shim gave them
  uint8_t* outWrite = nullptr;  // first output line of the current source line; empty until handed out
  Bitu cachePitch = 0;          // bytes per source line in scalerSourceCache
  uint8_t* cacheRead = nullptr;  // the cache line of the current source line
  uint8_t* lastOut = nullptr;    // first output row of the last line the scaler took this frame; empty if none
  uint8_t* lastCache = nullptr;  // that line's cache line
  Bitu frameLines = 0;           // height, for the pattern scalers
  Bitu inLine = 0;               // source lines handled in this frame
  Bitu outLine = 0;              // next index into Scaler_Aspect
  struct {
    RenderPalEntry rgb[256] = {};
    union {
      uint16_t b16[256];
      uint32_t b32[256];
    } lut = {};
    bool changed = false;       // the last palette check changed a host pixel
    uint8_t modified[256] = {};  // 1: the entry's host pixel changed at the last check
    Bitu first = 0, last = 0;  // entries written since the last check; first 256 = none
  } pal;
  bool updating = false;  // a frame is started and not yet ended
  bool active = false;    // an output exists
  bool aspect = false;    // the "aspect" setting
};
extern Render_t render;

// The current line function; the adapter calls it once per source line.
extern ScalerLineFunction RENDER_DrawLine;

// Registers the settings of the "render" section.
void RENDER_RegisterSettings(Section_prop* section);
// Init function of the "render" section; runs again on every change of it.
void RENDER_Init(Section* section);

void RENDER_SetSize(Bitu width, Bitu height, Bitu bpp, float fps, double ratio, bool doubleWidth, bool doubleHeight);
bool RENDER_StartUpdate();
void RENDER_EndUpdate(bool abort);
// What the current line function does with the line it is given next.
enum RenderLineUse : int {
  RENDER_LINE_DROPPED = 0,   // nothing: no frame, or the rest of it is dropped
  RENDER_LINE_KEPT = 1,      // drawn and kept for the next frame's comparison
  RENDER_LINE_COMPARED = 2,  // as kept; a missing line (null) counts as equal to the kept one
};
RenderLineUse RENDER_LineUse();
void RENDER_SetPal(uint8_t entry, uint8_t red, uint8_t green, uint8_t blue);
