// The render front.
//
// Departures from the plain scheme, each for a fault it would have:
// - An output the host cannot take (larger than its maximum) never ends the
//   emulation: a scaler that enlarges falls back to 1x for that mode, and
//   should even 1x not fit the render front stays inactive until the next
//   size.
// - The frame-skip hot keys are registered once, not again on every
//   re-init after a setting change (each press acted once per init).
// - Change detection covers the whole source line: a line whose length is
//   not a multiple of 8 bytes has its last bytes compared, cached and
//   invalidated too.
// - In the external timing mode the hand-overs that merely close an output
//   (new size, rebuild, stop) present nothing: the host gets exactly one
//   frame, at the end of each emulated frame.
// - A frame that redraws everything (after a rebuild or a buffer swap) or
//   every line of a changed palette, when abandoned, leaves the next drawn
//   frame to redraw everything: the lines it never reached would otherwise
//   keep an old or empty picture while matching the cache.
// - Installing a pattern scaler empties its frame cache and change map, so
//   the frame's border is black and no mark of another picture lingers.
// - A buffer swap of the shim (GFX_CallBackSwapped) asks for no full
//   redraw: the shim gives the new back buffer the lines it lacks. Only the
//   SaI family, whose picture settles only when drawn in full, still
//   redraws the frame after every swap.
#include "video/render.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/cmdline.h"
#include "runtime/host.h"
#include "runtime/setup.h"
#include "scalers/effect_scalers.h"
#include "scalers/pattern_cache.h"
#include "scalers/pattern_scalers.h"
#include "video/render_host.h"
#include "video/render_templates.h"

Render_t render;

namespace {

bool init_done = false;           // RENDER_Init ran in this configuration
bool frame_redraws = false;       // the frame in progress redraws everything or the palette's lines
bool redraw_after_swap = false;   // the scaler draws a frame in full after the shim swapped its buffers
// The mapper F7/F8 were registered with: once each, whatever the re-inits.
decltype(RenderHost::AddHotKey) hotkeys_mapper = nullptr;

static_assert(sizeof(RenderPalEntry) == sizeof(GFX_PalEntry));

void RENDER_EmptyLineHandler(const void*) {}

// Ends whatever output the shim has open without presenting anything.
void close_output() {
  if (render_host.TimingMode() != CORE_TIMING_EXTERNAL) render_host.EndUpdate(nullptr);
}

void RENDER_StartLineHandler(const void* line) {
  if (!scaler::CacheLineFits()) return;
  if (line && std::memcmp(line, render.cacheRead, render.cachePitch) != 0) {
    if (!render_host.StartUpdate(render.outWrite, render.outPitch)) {
      render.outWrite = nullptr;
      RENDER_DrawLine = RENDER_EmptyLineHandler;
      return;
    }
    render.outWrite += render.outPitch * Scaler_ChangedLines[0];
    RENDER_DrawLine = render.lineHandler;
    RENDER_DrawLine(line);
    return;
  }
  render.cacheRead += render.cachePitch;
  Scaler_ChangedLines[0] = uint16_t(Scaler_ChangedLines[0] + Scaler_Aspect[render.inLine]);
  render.inLine++;
  render.outLine++;
}

void RENDER_ClearCacheHandler(const void* line) {
  if (line && scaler::CacheLineFits()) {
    const auto* src = static_cast<const uint8_t*>(line);
    uint8_t* cache = render.cacheRead;
    for (Bitu i = 0; i < render.cachePitch; i++) cache[i] = uint8_t(~src[i]);
  }
  render.lineHandler(line);
}

void RENDER_FinishLineHandler(const void* line) {
  if (!scaler::CacheLineFits()) return;
  if (line) std::memcpy(render.cacheRead, line, render.cachePitch);
  render.cacheRead += render.cachePitch;
}

// Fills the aspect table after `lead` zero entries; returns the output
// lines it adds up to.
Bitu make_aspect_table(Bitu lead, Bitu count, double amount, Bitu minimum) {
  for (Bitu i = 0; i < lead; i++) Scaler_Aspect[i] = 0;
  double accumulated = 0.0;
  Bitu total = 0;
  for (Bitu i = lead; i < lead + count; i++) {
    accumulated += amount;
    if (accumulated >= double(minimum)) {
      auto take = Bitu(accumulated);
      accumulated -= double(take);
      total += take;
      Scaler_Aspect[i] = uint8_t(take);
    } else {
      Scaler_Aspect[i] = 0;
    }
  }
  return total;
}

const SimpleScalerBlock* normal_block(Bitu size) {
  if (size == 2) return &ScaleNormal2x;
  if (size == 3) return &ScaleNormal3x;
  return &ScaleNormal1x;
}

// The effect scaler `op` names at that size, if it is one.
const SimpleScalerBlock* effect_block(int32_t op, Bitu size) {
  if (size != 2 && size != 3) return nullptr;
  const bool two = size == 2;
  switch (op) {
    case RENDER_OP_TV: return two ? &ScaleTV2x : &ScaleTV3x;
    case RENDER_OP_RGB: return two ? &ScaleRGB2x : &ScaleRGB3x;
    case RENDER_OP_SCAN: return two ? &ScaleScan2x : &ScaleScan3x;
    default: return nullptr;
  }
}

// The pattern scaler `op` names at that size, if it is one; the SaI
// family has no size 3.
const ComplexScalerBlock* pattern_block(int32_t op, Bitu size) {
  if (size != 2 && size != 3) return nullptr;
  const bool two = size == 2;
  switch (op) {
    case RENDER_OP_ADVMAME: return two ? &ScaleAdvMame2x : &ScaleAdvMame3x;
    case RENDER_OP_ADVINTERP: return two ? &ScaleAdvInterp2x : &ScaleAdvInterp3x;
    case RENDER_OP_HQ: return two ? &ScaleHQ2x : &ScaleHQ3x;
    case RENDER_OP_2XSAI: return two ? &Scale2xSaI : nullptr;
    case RENDER_OP_SUPER2XSAI: return two ? &ScaleSuper2xSaI : nullptr;
    case RENDER_OP_SUPEREAGLE: return two ? &ScaleSuperEagle : nullptr;
    default: return nullptr;
  }
}

void RENDER_CallBack(GFX_CallBackFunctions_t function);

void RENDER_Reset() {
  const Bitu width = render.width, height = render.height;
  if (width == 0 || height == 0) return;
  if (render.bpp != 8 && render.bpp != 15 && render.bpp != 16 && render.bpp != 32)
    E_Exit("RENDER:Wrong source bpp %lldd", static_cast<long long>(render.bpp));
  // Until an output is made, nothing is drawn.
  render.active = false;
  RENDER_DrawLine = RENDER_EmptyLineHandler;

  double scalew = 1.0, scaleh = 1.0;
  if (render.aspect && render.ratio > 0.0) {
    if (render.ratio > 1.0) scaleh = render.ratio;
    else scalew = 1.0 / render.ratio;
  }
  if (render.size > SCALER_MAX_WIDTH / width) render.size = SCALER_MAX_WIDTH / width;

  const SimpleScalerBlock* simple = normal_block(render.size);
  const ComplexScalerBlock* complex = nullptr;
  if ((render.doubleWidth && render.doubleHeight) || (!render.doubleWidth && !render.doubleHeight && render.forced)) {
    if (const SimpleScalerBlock* effect = effect_block(render.op, render.size)) simple = effect;
    complex = pattern_block(render.op, render.size);
  } else if (render.doubleWidth) {
    simple = 2 * width > SCALER_MAX_WIDTH ? &ScaleNormal1x : &ScaleNormalDw;
  } else if (render.doubleHeight) {
    simple = &ScaleNormalDh;
  } else {
    simple = &ScaleNormal1x;
  }
  if (complex && (width > SCALER_PATTERN_MAX_WIDTH || height > SCALER_PATTERN_MAX_HEIGHT)) {
    render_host.ShowMsg("Scaler can't handle this resolution, going back to normal");
    simple = &ScaleNormal1x;
    complex = nullptr;
  }

  Bitu result = 0, xscale = 1, yscale = 1;
  for (;;) {
    Bitu flags = complex ? complex->gfxFlags : simple->gfxFlags;
    xscale = complex ? complex->xscale : simple->xscale;
    yscale = complex ? complex->yscale : simple->yscale;
    switch (render.bpp) {
      case 8:
        render.lineWords = width / 8;
        flags |= (flags & GFX_CAN_8) ? GFX_LOVE_8 : GFX_LOVE_32;
        break;
      case 15:
        render.lineWords = width / 4;
        flags = (flags & ~GFX_CAN_8) | GFX_LOVE_15 | GFX_RGBONLY;
        break;
      case 16:
        render.lineWords = width / 4;
        flags = (flags & ~GFX_CAN_8) | GFX_LOVE_16 | GFX_RGBONLY;
        break;
      default:
        render.lineWords = width / 2;
        flags = (flags & ~GFX_CAN_8) | GFX_LOVE_32 | GFX_RGBONLY;
        break;
    }
    const bool plain = !complex && simple == &ScaleNormal1x;
    flags = render_host.GetBestMode(flags);
    if (!flags) {
      if (plain) E_Exit("Failed to create a rendering output");
      simple = &ScaleNormal1x;
      complex = nullptr;
      continue;
    }
    const Bitu lead = complex ? 1 : 0;
    Bitu out_height;
    double stretch_height = scaleh;
    if (flags & GFX_SCALING) {
      out_height = make_aspect_table(lead, height, double(yscale), yscale);
    } else if (stretch_height > 1.0 && (flags & GFX_CAN_RANDOM)) {
      stretch_height *= double(yscale);
      out_height = make_aspect_table(lead, height, stretch_height, yscale);
    } else {
      flags &= ~GFX_CAN_RANDOM;
      out_height = make_aspect_table(lead, height, double(yscale), yscale);
    }
    result = render_host.SetSize(xscale * width, out_height, flags, scalew, stretch_height, RENDER_CallBack);
    if (result & (GFX_CAN_8 | GFX_CAN_15 | GFX_CAN_16 | GFX_CAN_32)) break;
    // The host cannot take this output: 1x for this mode, or nothing.
    if (plain) {
      render_host.Log("the host cannot show this video mode; nothing is drawn until the next mode");
      return;
    }
    simple = &ScaleNormal1x;
    complex = nullptr;
  }

  if (result & GFX_CAN_8) render.outMode = RENDER_MODE_8;
  else if (result & GFX_CAN_15) render.outMode = RENDER_MODE_15;
  else if (result & GFX_CAN_16) render.outMode = RENDER_MODE_16;
  else render.outMode = RENDER_MODE_32;

  const bool linear = (result & GFX_HARDWARE) != 0;
  const LineHandlerTable* table;
  if (complex) {
    render.complexHandler = (linear ? complex->Linear : complex->Random)[size_t(render.outMode)];
    table = &ScalerCache;
  } else {
    render.complexHandler = nullptr;
    table = linear ? &simple->Linear : &simple->Random;
  }
  const auto column = size_t(render.outMode);
  switch (render.bpp) {
    case 8:
      render.lineHandler = (*table)[SCALER_SRC_8][column];
      render.linePalHandler = (*table)[SCALER_SRC_8_PALETTE][column];
      render.inMode = RENDER_MODE_8;
      render.cachePitch = width;
      break;
    case 15:
      render.lineHandler = (*table)[SCALER_SRC_15][column];
      render.linePalHandler = nullptr;
      render.inMode = RENDER_MODE_15;
      render.cachePitch = width * 2;
      break;
    case 16:
      render.lineHandler = (*table)[SCALER_SRC_16][column];
      render.linePalHandler = nullptr;
      render.inMode = RENDER_MODE_16;
      render.cachePitch = width * 2;
      break;
    default:
      render.lineHandler = (*table)[SCALER_SRC_32][column];
      render.linePalHandler = nullptr;
      render.inMode = RENDER_MODE_32;
      render.cachePitch = width * 4;
      break;
  }
  // A host answering a format the source or the scaler cannot be drawn in.
  if (!render.lineHandler || (complex && !render.complexHandler)) {
    render_host.Log("the host offers no output format for this video mode; nothing is drawn");
    return;
  }
  scalerCacheLimit = scalerSourceCache + height * render.cachePitch;
  if (complex) SCALER_ClearPatternCaches();
  // The SaI family reads two rows below each pixel, before the frame stored
  // them, and its changes mark only the neighbours next to them: its picture
  // settles only when drawn in full, as it always was after a swap.
  redraw_after_swap = complex == &Scale2xSaI || complex == &ScaleSuper2xSaI || complex == &ScaleSuperEagle;

  RENDER_DrawLine = RENDER_FinishLineHandler;
  render.blocks = width / 16;
  render.lastBlock = width % 16;
  render.frameLines = height;
  render.pal.first = 0;
  render.pal.last = 255;
  render.pal.changed = false;
  std::memset(render.pal.modified, 0, sizeof(render.pal.modified));
  render.outWrite = nullptr;
  render.lastOut = nullptr;
  render.clearCache = true;
  render.active = true;
}

void RENDER_CallBack(GFX_CallBackFunctions_t function) {
  switch (function) {
    case GFX_CallBackReset:
      close_output();
      RENDER_Reset();
      break;
    case GFX_CallBackStop:
      RENDER_DrawLine = RENDER_EmptyLineHandler;
      close_output();
      render.updating = false;
      render.active = false;
      break;
    case GFX_CallBackRedraw:
      render.clearCache = true;
      break;
    case GFX_CallBackSwapped:
      if (redraw_after_swap) render.clearCache = true;
      break;
    default:
      E_Exit("Unhandled GFX_CallBackReset %d", int(function));
  }
}

// Converts palette entries first to last into host pixels of the lut's
// width, marking those whose pixel changed.
template <typename Pixel>
void convert_palette(Pixel* lut, Bitu first, Bitu last) {
  for (Bitu i = first; i <= last; i++) {
    const RenderPalEntry& c = render.pal.rgb[i];
    auto value = Pixel(render_host.GetRGB(c.red, c.green, c.blue));
    if (lut[i] == value) continue;
    render.pal.changed = true;
    render.pal.modified[i] = 1;
    lut[i] = value;
  }
}

// Converts the entries written since the last drawn frame.
void check_palette() {
  if (render.pal.changed) {
    render.pal.changed = false;
    std::memset(render.pal.modified, 0, sizeof(render.pal.modified));
  }
  if (render.pal.first > render.pal.last) return;
  const Bitu first = render.pal.first, last = render.pal.last;
  switch (render.outMode) {
    case RENDER_MODE_8:
      render_host.SetPalette(first, last - first + 1, reinterpret_cast<GFX_PalEntry*>(&render.pal.rgb[first]));
      break;
    case RENDER_MODE_15:
    case RENDER_MODE_16:
      convert_palette(render.pal.lut.b16, first, last);
      break;
    default:
      convert_palette(render.pal.lut.b32, first, last);
      break;
  }
  render.pal.first = 256;
  render.pal.last = 0;
}

void report_frameskip() {
  char text[32];
  std::snprintf(text, sizeof(text), "Frame Skip at %d", int(render.skipMax));
  render_host.ShowMsg(text);
  render_host.SetTitle(-1, render.skipMax, false);
}

void DecreaseFrameSkip(bool pressed) {
  if (!pressed) return;
  if (render.skipMax >= 1) render.skipMax--;
  report_frameskip();
}

void IncreaseFrameSkip(bool pressed) {
  if (!pressed) return;
  if (render.skipMax <= 9) render.skipMax++;
  report_frameskip();
}

struct ScalerWord {
  const char* word;
  int32_t op;
  Bitu size;
};
constexpr ScalerWord scaler_words[] = {
    {"none", RENDER_OP_NORMAL, 1},       {"normal2x", RENDER_OP_NORMAL, 2},   {"normal3x", RENDER_OP_NORMAL, 3},
    {"advmame2x", RENDER_OP_ADVMAME, 2}, {"advmame3x", RENDER_OP_ADVMAME, 3}, {"advinterp2x", RENDER_OP_ADVINTERP, 2},
    {"advinterp3x", RENDER_OP_ADVINTERP, 3}, {"hq2x", RENDER_OP_HQ, 2},     {"hq3x", RENDER_OP_HQ, 3},
    {"2xsai", RENDER_OP_2XSAI, 2},         {"super2xsai", RENDER_OP_SUPER2XSAI, 2}, {"supereagle", RENDER_OP_SUPEREAGLE, 2},
    {"tv2x", RENDER_OP_TV, 2},           {"tv3x", RENDER_OP_TV, 3},           {"rgb2x", RENDER_OP_RGB, 2},
    {"rgb3x", RENDER_OP_RGB, 3},         {"scan2x", RENDER_OP_SCAN, 2},       {"scan3x", RENDER_OP_SCAN, 3},
};

// The configuration ends: the render front is as before the first init.
void RENDER_ShutDown(Section*) {
  render = Render_t{};
  RENDER_DrawLine = RENDER_EmptyLineHandler;
  scalerCacheLimit = scalerSourceCache;
  init_done = false;
}

}  // namespace

ScalerLineFunction RENDER_DrawLine = RENDER_EmptyLineHandler;

void RENDER_RegisterSettings(Section_prop* section) {
  using Changeable = Property::Changeable;
  Prop_int* frameskip = section->Add_int("frameskip", Changeable::Anytime, 0);
  frameskip->SetMinMax(0, 10);
  frameskip->Set_help("How many frames Vorlen skips before drawing one.");
  section->Add_bool("aspect", Changeable::Anytime, false)
      ->Set_help("Do aspect correction, if your output method doesn't support scaling this can slow things down!");
  Prop_multival* scaler = section->Add_multi("scaler", Changeable::Anytime, " ");
  scaler->SetValue("normal2x");
  scaler->Set_help(
      "Scaler used to enlarge/enhance low resolution modes. If 'forced' is appended,\n"
      "then the scaler will be used even if the result might not be desired.\n"
      "To fit a scaler in the resolution used at full screen may require a border or side bars,\n"
      "to fill the screen entirely, depending on your hardware, a different scaler/fullresolution might work.");
  Prop_string* type = scaler->GetSection()->Add_string("type", Changeable::Anytime, "normal2x");
  static const char* const words[] = {"none",  "normal2x",   "normal3x",   "advmame2x", "advmame3x",
                                      "advinterp2x", "advinterp3x", "hq2x", "hq3x",      "2xsai",
                                      "super2xsai",  "supereagle",  "tv2x", "tv3x",      "rgb2x",
                                      "rgb3x",       "scan2x",      "scan3x", nullptr};
  type->Set_values(words);
  Prop_string* force = scaler->GetSection()->Add_string("force", Changeable::Anytime, "");
  static const char* const force_values[] = {"", "forced", nullptr};
  force->Set_values(force_values);
}

void RENDER_Init(Section* sec) {
  auto* section = static_cast<Section_prop*>(sec);
  const bool old_aspect = render.aspect, old_forced = render.forced;
  const Bitu old_size = render.size;
  const int32_t old_op = render.op;

  render.pal.first = 256;
  render.pal.last = 0;
  render.aspect = section->Get_bool("aspect");
  render.skipMax = section->Get_int("frameskip");
  render.skipCount = 0;

  std::string value;
  if (control && control->cmdline) {
    if (control->cmdline->FindString("-scaler", value, true))
      section->HandleInputline("scaler=" + value);
    else if (control->cmdline->FindString("-forcescaler", value, true))
      section->HandleInputline("scaler=" + value + " forced");
  }

  Prop_multival* scaler = section->Get_multival("scaler");
  const std::string word = scaler ? scaler->GetSection()->Get_string("type") : "";
  const std::string force = scaler ? scaler->GetSection()->Get_string("force") : "";
  render.forced = force == "forced";
  for (const ScalerWord& entry : scaler_words) {
    if (word != entry.word) continue;
    render.op = entry.op;
    render.size = entry.size;
    break;
  }

  if (init_done && render.bpp != 0 &&
      (render.aspect != old_aspect || render.op != old_op || render.size != old_size || render.forced || old_forced)) {
    close_output();
    RENDER_Reset();
  }
  if (!init_done) {
    render.updating = true;
    section->AddDestroyFunction(RENDER_ShutDown, false);
  }
  init_done = true;

  if (hotkeys_mapper != render_host.AddHotKey) {
    render_host.AddHotKey(DecreaseFrameSkip, MK_f7, 1, "decfskip", "Dec Fskip");
    render_host.AddHotKey(IncreaseFrameSkip, MK_f8, 1, "incfskip", "Inc Fskip");
    hotkeys_mapper = render_host.AddHotKey;
  }
  render_host.SetTitle(-1, render.skipMax, false);
}

void RENDER_SetSize(Bitu width, Bitu height, Bitu bpp, float fps, double ratio, bool doubleWidth,
                    bool doubleHeight) {
  RENDER_DrawLine = RENDER_EmptyLineHandler;
  close_output();
  render.updating = false;
  render.active = false;
  if (width == 0 || height == 0 || width > RENDER_MAX_WIDTH || height > RENDER_MAX_HEIGHT) return;
  if (ratio > 1.0) ratio = (double(height) * ratio + 0.025) / double(height);
  render.width = width;
  render.height = height;
  render.bpp = bpp;
  render.doubleWidth = doubleWidth;
  render.doubleHeight = doubleHeight;
  render.fps = fps;
  render.ratio = ratio;
  RENDER_Reset();
}

bool RENDER_StartUpdate() {
  if (render.updating || !render.active) return false;
  if (render.skipCount < render.skipMax) {
    render.skipCount++;
    return false;
  }
  render.skipCount = 0;
  if (render.inMode == RENDER_MODE_8) check_palette();

  render.outLine = 0;
  render.inLine = 0;
  render.cacheRead = scalerSourceCache;
  render.outWrite = nullptr;
  render.lastOut = nullptr;
  render.outPitch = 0;
  Scaler_ChangedLines[0] = 0;
  Scaler_ChangedLineIndex = 0;

  frame_redraws = render.clearCache || render.pal.changed;
  if (frame_redraws) {
    if (!render_host.StartUpdate(render.outWrite, render.outPitch)) {
      render.outWrite = nullptr;
      return false;
    }
    if (render.clearCache) {
      render.clearCache = false;
      RENDER_DrawLine = RENDER_ClearCacheHandler;
    } else {
      RENDER_DrawLine = render.linePalHandler;
    }
  } else {
    RENDER_DrawLine = RENDER_StartLineHandler;
  }
  render.updating = true;
  return true;
}

void RENDER_EndUpdate(bool abort) {
  const bool external = render_host.TimingMode() == CORE_TIMING_EXTERNAL;
  if (render.updating) {
    RENDER_DrawLine = RENDER_EmptyLineHandler;
    if (abort && frame_redraws) render.clearCache = true;
    if (render.outWrite) render_host.EndUpdate(abort ? nullptr : Scaler_ChangedLines);
    else if (external) render_host.EndUpdate(nullptr);
    render.updating = false;
  } else if (external) {
    render_host.EndUpdate(nullptr);
  }
  if (external) render_host.SwitchToHost();
}

// Frames that redraw everything or the lines of a changed palette draw
// every line they get; the others compare lines with the last frame's.
RenderLineUse RENDER_LineUse() {
  if (!render.updating || RENDER_DrawLine == RENDER_EmptyLineHandler) return RENDER_LINE_DROPPED;
  if (frame_redraws) return RENDER_LINE_KEPT;
  if (RENDER_DrawLine == RENDER_StartLineHandler || RENDER_DrawLine == render.lineHandler) return RENDER_LINE_COMPARED;
  return RENDER_LINE_KEPT;
}

void RENDER_SetPal(uint8_t entry, uint8_t red, uint8_t green, uint8_t blue) {
  render.pal.rgb[entry].red = red;
  render.pal.rgb[entry].green = green;
  render.pal.rgb[entry].blue = blue;
  if (render.pal.first > entry) render.pal.first = entry;
  if (render.pal.last < entry) render.pal.last = entry;
}
