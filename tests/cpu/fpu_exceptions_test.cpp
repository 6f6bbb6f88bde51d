// x87 exception flags for values too small for their format: DE for
// denormal operands, UE and PE for stores that underflow or round, masked
// and unmasked (an unmasked flag sets ES and B; no exception is
// delivered), with the flags where the chip raises them although the
// registers are doubles.
#include <functional>
#include <string>

#include "cpu/fpu_fixture.h"

namespace {

constexpr uint16_t DE = 0x0002, UE = 0x0010, PE = 0x0020, ES_B = 0x8080;
constexpr uint16_t kCwUnmaskUnderflow = 0x036f, kCwUnmaskPrecision = 0x035f;

class FpuExceptionTest : public FpuTest {
protected:
  static constexpr LinearAddr kOut = kData + 0x10;
  // Operands, written at kData before the load that reads them.
  static void F32(uint32_t bits) { mem_writed(kData, bits); }
  static void F64(uint64_t bits) { PutQword(kData, bits); }
  static void F80(uint64_t mant, uint16_t sign_exp) {
    PutQword(kData, mant);
    mem_writew(kData + 8, sign_exp);
  }
  static void LoadF32(uint32_t bits) { F32(bits), Mem(0xd9, 0); }
  static void LoadF64(uint64_t bits) { F64(bits), Mem(0xdd, 0); }
  static void LoadF80(uint64_t mant, uint16_t sign_exp) { F80(mant, sign_exp), Mem(0xdb, 5); }
  static void LoadDouble(double v) { LoadF64(Bits(v)); }
  static void StoreF64() { Mem(0xdd, 3, kOut); }  // FSTP m64
  static void StoreF32() { Mem(0xd9, 3, kOut); }  // FSTP m32
  static void Fnclex() { Reg(0xdb, 0xe2); }

  static constexpr uint64_t kDenormal64 = 1;             // 2^-1074
  static constexpr uint32_t kDenormal32 = 0x00400000;    // 2^-127
  static constexpr uint64_t kMantOne = 0x8000000000000000ull;
  static constexpr uint16_t kExpDenormal80 = 0x0000;
  static constexpr uint16_t kExp2m1030 = 16383 - 1030;  // a double denormal, exactly
  static constexpr uint16_t kExp2m1080 = 16383 - 1080;  // below every double
};

struct Case {
  const char* name;
  uint16_t cw;
  std::function<void()> run;
  uint16_t flags;  // status word bits 0-7 and 15 afterwards
};

TEST_F(FpuExceptionTest, FlagsForValuesTooSmallForTheirFormat) {
  const Case cases[] = {
      // Loads: 32- and 64-bit denormals are denormal operands; the 80-bit
      // format is not converted on the chip.
      {"FLD m32 denormal", kCwNearest, [] { LoadF32(kDenormal32); }, DE},
      {"FLD m32 1.0", kCwNearest, [] { LoadF32(0x3f800000); }, 0},
      {"FLD m64 denormal", kCwNearest, [] { LoadF64(kDenormal64); }, DE},
      {"FLD m64 -0", kCwNearest, [] { LoadF64(0x8000000000000000ull); }, 0},
      {"FLD m80 denormal", kCwNearest, [] { LoadF80(1, kExpDenormal80); }, 0},
      {"FLD m80 2^-1080", kCwNearest, [] { LoadF80(kMantOne, kExp2m1080); }, 0},
      // Arithmetic: a denormal memory operand, or a register holding an
      // 80-bit denormal; a 64-bit denormal is a normal value once loaded.
      {"FADD m32 denormal", kCwNearest, [] { Reg(0xd9, 0xe8), F32(kDenormal32), Mem(0xd8, 0); }, DE},
      {"FMUL m64 denormal", kCwNearest, [] { Reg(0xd9, 0xe8), F64(kDenormal64), Mem(0xdc, 1); }, DE},
      {"FCOM m64 denormal", kCwNearest, [] { Reg(0xd9, 0xe8), F64(kDenormal64), Mem(0xdc, 2); }, DE},
      {"FADD ST,ST of an 80-bit denormal", kCwNearest, [] { LoadF80(1, kExpDenormal80), Reg(0xd8, 0xc0); }, DE},
      {"FSUBR ST(1),ST of an 80-bit denormal", kCwNearest,
       [] { LoadF80(1, kExpDenormal80), Reg(0xd9, 0xe8), Reg(0xdc, 0xe1); }, DE},
      {"FCOM ST(1) of an 80-bit denormal", kCwNearest,
       [] { LoadF80(1, kExpDenormal80), Reg(0xd9, 0xe8), Reg(0xd8, 0xd1); }, DE},
      {"FXCH and FLD ST(0) carry the denormal", kCwNearest,
       [] { LoadF80(1, kExpDenormal80), Reg(0xd9, 0xe8), Reg(0xd9, 0xc9), Reg(0xd9, 0xc0), Fnclex(),
            Reg(0xd8, 0xc8); }, DE},
      {"a push into its slot forgets it", kCwNearest,
       [] { LoadF80(1, kExpDenormal80), Reg(0xdd, 0xd8), LoadDouble(0.0), Reg(0xd8, 0xc0); }, 0},
      {"FADD ST,ST of a loaded 64-bit denormal", kCwNearest, [] { LoadF64(kDenormal64), Fnclex(), Reg(0xd8, 0xc0); }, 0},
      {"FMUL giving 1e-600", kCwNearest, [] { LoadDouble(1e-300), Reg(0xd8, 0xc8); }, 0},
      // Stores to m64: tiny and inexact, tiny and exact.
      {"FSTP m64 of 1e-300 squared", kCwNearest, [] { LoadDouble(1e-300), Reg(0xd8, 0xc8), StoreF64(); }, UE | PE},
      {"the same, underflow unmasked", kCwUnmaskUnderflow,
       [] { LoadDouble(1e-300), Reg(0xd8, 0xc8), StoreF64(); }, UE | PE | ES_B},
      {"FSTP m64 of 1e-300 / 1e20", kCwNearest,
       [] { LoadDouble(1e-300), F64(Bits(1e20)), Mem(0xdc, 6), StoreF64(); }, UE | PE},
      {"FSTP m64 of 2^-1000 / 2^40", kCwNearest,
       [] { LoadDouble(0x1p-1000), F64(Bits(0x1p40)), Mem(0xdc, 6), StoreF64(); }, 0},
      {"FSTP m64 of m80 2^-1080", kCwNearest, [] { LoadF80(kMantOne, kExp2m1080), StoreF64(); }, UE | PE},
      {"FSTP m64 of an 80-bit denormal", kCwNearest, [] { LoadF80(1, kExpDenormal80), StoreF64(); }, UE | PE},
      {"FSTP m64 of m80 2^-1030", kCwNearest, [] { LoadF80(kMantOne, kExp2m1030), StoreF64(); }, 0},
      {"the same, underflow unmasked", kCwUnmaskUnderflow, [] { LoadF80(kMantOne, kExp2m1030), StoreF64(); },
       UE | ES_B},
      {"FSTP m64 of a loaded 64-bit denormal", kCwNearest, [] { LoadF64(kDenormal64), Fnclex(), StoreF64(); }, 0},
      {"the same, underflow unmasked", kCwUnmaskUnderflow, [] { LoadF64(kDenormal64), Fnclex(), StoreF64(); },
       UE | ES_B},
      {"FSTP m64 of 0.1", kCwNearest, [] { LoadDouble(0.1), StoreF64(); }, 0},
      // Stores to m32: inexact, tiny and inexact, tiny and exact.
      {"FSTP m32 of 0.1", kCwNearest, [] { LoadDouble(0.1), StoreF32(); }, PE},
      {"the same, precision unmasked", kCwUnmaskPrecision, [] { LoadDouble(0.1), StoreF32(); }, PE | ES_B},
      {"FSTP m32 of 1.5", kCwNearest, [] { LoadDouble(1.5), StoreF32(); }, 0},
      {"FSTP m32 of 0", kCwUnmaskUnderflow, [] { LoadDouble(0.0), StoreF32(); }, 0},
      {"FSTP m32 of 1e-40", kCwNearest, [] { LoadDouble(1e-40), StoreF32(); }, UE | PE},
      {"FSTP m32 of 2^-140", kCwNearest, [] { LoadDouble(0x1p-140), StoreF32(); }, 0},
      {"the same, underflow unmasked", kCwUnmaskUnderflow, [] { LoadDouble(0x1p-140), StoreF32(); }, UE | ES_B},
      {"FSTP m32 of a 64-bit denormal", kCwNearest, [] { LoadF64(kDenormal64), Fnclex(), StoreF32(); }, UE | PE},
      {"FSTP m32 just below its range, rounding up to it", kCwNearest,
       [] { LoadDouble(0x1p-126 * (1 - 0x1p-30)), StoreF32(); }, PE},
      // The stack fault answers as masked; unmasked it sets ES and B.
      {"ninth push, invalid operation unmasked", 0x037e,
       [] { for (int i = 0; i < 9; i++) Reg(0xd9, 0xe8); }, 0x0041 | ES_B},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reg(0xdb, 0xe3);
    SetControlWord(c.cw);
    c.run();
    EXPECT_EQ(StatusWord() & 0x80ff, c.flags);
  }
}

// What the stores write meanwhile: the rounded value, or zero.
TEST_F(FpuExceptionTest, UnderflowingStoresWriteTheRoundedValue) {
  LoadF80(kMantOne, kExp2m1030);
  StoreF64();
  EXPECT_EQ(GetQword(kOut), Bits(0x1p-1030));
  LoadF80(kMantOne, kExp2m1080);
  StoreF64();
  EXPECT_EQ(GetQword(kOut), 0u);
  LoadDouble(-1e-300);
  Reg(0xd8, 0xc8);  // FMUL ST,ST: +1e-600
  PutQword(kOut, ~0ull);
  StoreF64();
  EXPECT_EQ(GetQword(kOut), 0u);
  LoadDouble(1e-40);
  StoreF32();
  EXPECT_EQ(mem_readd(kOut), std::bit_cast<uint32_t>(1e-40f));
  // Rounded up by the rounding mode, an 80-bit value below every double
  // becomes the smallest denormal.
  SetControlWord(kCwUp);
  LoadF80(kMantOne, kExp2m1080);
  StoreF64();
  EXPECT_EQ(GetQword(kOut), 1u);
}

}  // namespace
