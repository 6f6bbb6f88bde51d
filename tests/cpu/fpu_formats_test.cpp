// FPU memory formats (reals, integers, BCD) and the environment and
// full-state images, as bytes in guest memory.
#include <cmath>
#include <limits>

#include "cpu/fpu_fixture.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
using Bytes = std::vector<uint8_t>;

}  // namespace

// The expected bytes are little-endian: eight of mantissa with an explicit integer bit, then sign
// and exponent. For 0.1 the double's fraction 999999999999Ah moves up 11 bits below the integer
// bit, giving CCCCCCCCCCCCD000h, and its exponent is rebiased from 3FBh to 3FBh - 1023 + 16383 =
// 3FFBh. For 2^-1074 the exponent is 16383 - 1074 = 3BCDh.
TEST_F(FpuTest, Store80BitReal) {
  const struct {
    double v;
    Bytes bytes;
  } cases[] = {
      {1.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xff, 0x3f}},
      {-2.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0xc0}},
      {3.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, 0x00, 0x40}},
      {0.1, {0x00, 0xd0, 0xcc, 0xcc, 0xcc, 0xcc, 0xcc, 0xcc, 0xfb, 0x3f}},
      {0.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {-0.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}},
      // Infinities and NaNs keep the double's exponent field: 43FFh.
      {kInf, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xff, 0x43}},
      {-kInf, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xff, 0xc3}},
      {kNaN, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, 0xff, 0x43}},
      // Denormals are the normal 80-bit values they stand for.
      {0x1p-1074, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xcd, 0x3b}},
      {-0x1.8p-1040, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, 0xef, 0xbb}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    // FNINIT empties the stack, so each case starts from the same state and the tag check below
    // depends on this case alone.
    Reg(0xdb, 0xe3);
    Push(c.v);
    Mem(0xdb, 7);  // FSTP m80real
    EXPECT_EQ(GetBytes(kData, 10), c.bytes);
    // Two bits per register, 11 for empty: FFFFh means the store has popped the only value.
    EXPECT_EQ(TagWord(), 0xffff);
  }
}

TEST_F(FpuTest, Load80BitReal) {
  const struct {
    const char* name;
    Bytes bytes;
    // Pi shows the conversion: the integer bit of C90FDAA22168C235h is dropped and the rest moves
    // down 11 bits to 921FB54442D18h. The lost bits, 235h, are less than half a unit, so nothing
    // is rounded up. The exponent goes from 4000h to 4000h - 16383 + 1023 = 400h.
    uint64_t bits;  // of the loaded double
  } cases[] = {
      {"1.0", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xff, 0x3f}, 0x3ff0000000000000},
      {"pi", {0x35, 0xc2, 0x68, 0x21, 0xa2, 0xda, 0x0f, 0xc9, 0x00, 0x40}, 0x400921fb54442d18},
      {"-0", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, 0x8000000000000000},
      {"+inf", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xff, 0x7f}, 0x7ff0000000000000},
      {"-inf", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xff, 0xff}, 0xfff0000000000000},
      // Other exponent-7FFFh forms land in [1, 2).
      {"QNaN", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, 0xff, 0x7f}, 0x3ff8000000000000},
      // Exponents above the double range wrap modulo 1024.
      {"2^1023", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xfe, 0x43}, 0x7fe0000000000000},
      {"2^1024", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xff, 0x43}, 0x3ff0000000000000},
      // Below it values become denormals (rounded), or zero.
      {"2^-1022", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x01, 0x3c}, 0x0010000000000000},
      {"2^-1024", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xff, 0x3b}, 0x0004000000000000},
      {"2^-1074", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xcd, 0x3b}, 0x0000000000000001},
      {"1.5 x 2^-1075", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, 0xcc, 0x3b}, 0x0000000000000001},
      {"2^-1075", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xcc, 0x3b}, 0x0000000000000000},
      {"-2^-2000", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x2f, 0xb8}, 0x8000000000000000},
      {"denormal", {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0x0000000000000000},
      // The integer bit is not examined.
      {"unnormal", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0xff, 0x3f}, 0x3ff8000000000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reg(0xdb, 0xe3);
    PutBytes(kData, c.bytes);
    Mem(0xdb, 5);  // FLD m80real
    // Compared as bits, because -0 and +0 are equal as doubles and the sign of a zero result would
    // go unchecked.
    EXPECT_EQ(Bits(St(0)), c.bits);
    // The tag is valid even in the rows that load a zero, unlike the zero tag that FLDZ gives. The
    // mask drops what a tag entry may hold beyond the two architectural bits.
    EXPECT_EQ(TagOf(0) & FPU_TAG_BITS, tag_valid);
    EXPECT_EQ(StatusWord() & 0x00ff, 0) << "no flag for an 80-bit load";
  }
}

// Infinities are left out because they do not survive the trip: they are stored with exponent
// 43FFh, the same image as 2^1024 in the load test, which comes back as 1.0. Denormals do survive,
// being stored as normal 80-bit values.
TEST_F(FpuTest, Real80RoundTripKeepsFiniteDoubles) {
  for (double v : {1.0, -0.0, 0.1, -123.456e-300, 1.7976931348623157e308, 0x1p-1022, 0x1p-1074, -0x1.8p-1040}) {
    SCOPED_TRACE(v);
    Reg(0xdb, 0xe3);
    Push(v);
    Mem(0xdb, 7);
    Mem(0xdb, 5);
    EXPECT_EQ(Bits(St(0)), Bits(v));
  }
}

TEST_F(FpuTest, Real32And64Transfers) {
  mem_writed(kData, 0x3dcccccd);  // 0.1f
  Mem(0xd9, 0);                   // FLD m32real
  // Widening is exact, so the register holds the single nearest to 0.1, which is not the double
  // 0.1.
  EXPECT_EQ(St(0), double(0.1f));

  // The rows cover rounding, overflow to infinity (1e300), underflow to zero (1e-50) and a
  // denormal result: 1e-40 is about 71362 units of 2^-149, and 71362 is 116C2h.
  const struct {
    double v;
    uint32_t single;
  } narrow[] = {{0.1, 0x3dcccccd}, {-1.5, 0xbfc00000}, {1e300, 0x7f800000}, {1e-50, 0x00000000},
                {1e-40, 0x000116c2}, {-kInf, 0xff800000}};
  for (const auto& c : narrow) {
    SCOPED_TRACE(c.v);
    Reg(0xdb, 0xe3);
    Push(c.v);
    Mem(0xd9, 2, kData + 8);  // FST m32real keeps the register
    EXPECT_EQ(mem_readd(kData + 8), c.single);
    Mem(0xd9, 3, kData + 8);  // FSTP m32real pops
    EXPECT_EQ(TagWord(), 0xffff);
  }

  // 64-bit reals are moved as bits, signalling NaNs included.
  Reg(0xdb, 0xe3);
  // Exponent all ones, top fraction bit clear, so a signalling NaN. A conversion through floating
  // point would typically set that bit and give 7FF8000000000001h.
  PutQword(kData, 0x7ff0000000000001);
  Mem(0xdd, 0);
  Mem(0xdd, 2, kData + 16);  // FST m64real
  EXPECT_EQ(GetQword(kData + 16), 0x7ff0000000000001u);
  Mem(0xdd, 3, kData + 24);  // FSTP m64real
  EXPECT_EQ(GetQword(kData + 24), 0x7ff0000000000001u);
  EXPECT_EQ(TagWord(), 0xffff);
}

TEST_F(FpuTest, IntegerLoads) {
  // The top bit is set, so a load that failed to sign-extend would give +32768.
  mem_writew(kData, 0x8000);
  Mem(0xdf, 0);  // FILD m16int
  EXPECT_EQ(St(0), -32768.0);
  mem_writed(kData, 0xfffffffe);
  Mem(0xdb, 0);  // FILD m32int
  EXPECT_EQ(St(0), -2.0);
  PutQword(kData, 0x8000000000000000);
  Mem(0xdf, 5);  // FILD m64int
  EXPECT_EQ(St(0), -0x1p63);
  // 2^53 + 1 lies halfway between the doubles 2^53 and 2^53 + 2, and the tie goes to the even
  // mantissa, 2^53.
  PutQword(kData, (uint64_t(1) << 53) + 1);  // rounds to nearest even
  Mem(0xdf, 5);
  EXPECT_EQ(St(0), 0x1p53);
  // Four loads without a pop fill R7 down to R4, tagged valid (00), and leave R3 to R0 empty (11).
  EXPECT_EQ(TagWord(), 0x00ff);
}

// FIST and FISTP by rounding mode; out of range and NaN store the integer
// indefinite, with no status bit.
// A rounded value raises PE; out-of-range values and NaN store the
// indefinite without it.
TEST_F(FpuTest, IntegerStoresByRoundingMode) {
  constexpr uint16_t kPE = 0x20;
  const struct {
    uint16_t cw;
    double v;
    int width;
    uint64_t stored;
    // The flags separate cases that store the same word. With rounding to nearest, -32768.4
    // becomes -32768, which fits, so 8000h is a true result with PE. 32767.6 becomes 32768, which
    // does not fit, so 8000h is the indefinite without PE. The range check thus applies to the
    // rounded value: chopped, 32767.6 is stored as 7FFFh.
    uint16_t flags;
  } cases[] = {
      {kCwNearest, 32767.6, 16, 0x8000, 0},     {kCwChop, 32767.6, 16, 0x7fff, kPE},
      {kCwNearest, -32768.4, 16, 0x8000, kPE},  {kCwNearest, -32768.6, 16, 0x8000, 0},
      {kCwNearest, 2.5, 16, 0x0002, kPE},       {kCwNearest, 3.5, 16, 0x0004, kPE},
      {kCwNearest, -2.5, 16, 0xfffe, kPE},      {kCwDown, -2.5, 16, 0xfffd, kPE},
      {kCwUp, 2.1, 16, 0x0003, kPE},            {kCwChop, -2.9, 16, 0xfffe, kPE},
      {kCwNearest, kNaN, 16, 0x8000, 0},        {kCwNearest, 1e10, 16, 0x8000, 0},
      {kCwNearest, -2147483648.0, 32, 0x80000000, 0}, {kCwNearest, 2147483648.0, 32, 0x80000000, 0},
      {kCwNearest, 2147483647.4, 32, 0x7fffffff, kPE}, {kCwUp, 2147483647.4, 32, 0x80000000, 0},
      {kCwNearest, -kInf, 32, 0x80000000, 0},
      {kCwNearest, kNaN, 64, 0x8000000000000000, 0},  {kCwNearest, 0x1p63, 64, 0x8000000000000000, 0},
      {kCwNearest, -0x1p63, 64, 0x8000000000000000, 0}, {kCwNearest, 0x1p62, 64, 0x4000000000000000, 0},
      {kCwNearest, 1e19, 64, 0x8000000000000000, 0},  {kCwDown, -0.5, 64, 0xffffffffffffffff, kPE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.cw << std::dec << " " << c.v << " m" << c.width);
    Reg(0xdb, 0xe3);
    // Must follow FNINIT, which sets the control word back to 037Fh.
    SetControlWord(c.cw);
    Push(c.v);
    // The operand is in the register by now, so its memory can be overwritten with a pattern that
    // shows how far the store reaches.
    PutQword(kData, 0x5555555555555555);
    uint64_t got = 0;
    switch (c.width) {
    case 16:
      Mem(0xdf, 2);  // FIST m16int
      got = mem_readw(kData);
      EXPECT_EQ(mem_readw(kData + 2), 0x5555);
      Mem(0xdf, 3, kData + 8);  // FISTP m16int gives the same
      EXPECT_EQ(mem_readw(kData + 8), got);
      break;
    case 32:
      Mem(0xdb, 2);  // FIST m32int
      got = mem_readd(kData);
      Mem(0xdb, 3, kData + 8);
      EXPECT_EQ(mem_readd(kData + 8), got);
      break;
    case 64:
      // The 64-bit integer store exists only in the popping form, so there is no second store to
      // compare.
      Mem(0xdf, 7);  // FISTP m64int
      got = GetQword(kData);
      break;
    }
    EXPECT_EQ(got, c.stored);
    EXPECT_EQ(TagWord(), 0xffff);
    // Flags are sticky, so for the 16- and 32-bit widths this covers both the FIST and the FISTP.
    EXPECT_EQ(StatusWord() & 0x00ff, c.flags);
  }
}

// FBSTP writes 18 digits, two to a byte with the lowest first, and the sign in bit 7 of the tenth
// byte. The value is rounded to an integer by the current mode first: -12.5 to nearest is a tie
// and goes to the even -12, while 13.5 goes to 14. 10^18 needs a 19th digit and gives the
// indefinite.
TEST_F(FpuTest, PackedBcdStore) {
  const Bytes indefinite = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, 0xff, 0xff};
  const struct {
    uint16_t cw;
    double v;
    Bytes bytes;
  } cases[] = {
      {kCwNearest, -12.5, {0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
      {kCwNearest, 13.5, {0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0x00}},
      // The signed value is rounded: down goes to -13, up to -12.
      {kCwDown, -12.5, {0x13, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
      {kCwUp, -12.5, {0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
      {kCwUp, 12.1, {0x13, 0, 0, 0, 0, 0, 0, 0, 0, 0x00}},
      {kCwChop, 12.9, {0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0x00}},
      {kCwNearest, 1234567890.0, {0x90, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0, 0x00}},
      {kCwNearest, -0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
      // The largest double below 10^18.
      {kCwNearest, 999999999999999872.0, {0x72, 0x98, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x00}},
      {kCwNearest, 1e18, indefinite},
      {kCwNearest, -1e18, indefinite},
      {kCwNearest, kNaN, indefinite},
      {kCwNearest, kInf, indefinite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.cw << std::dec << " " << c.v);
    Reg(0xdb, 0xe3);
    SetControlWord(c.cw);
    Push(c.v);
    // Two bytes more than the operand, so that a store running past its ten bytes shows up.
    PutBytes(kData, Bytes(12, 0x55));
    Mem(0xdf, 6);  // FBSTP
    EXPECT_EQ(GetBytes(kData, 10), c.bytes);
    EXPECT_EQ(mem_readb(kData + 10), 0x55);
    EXPECT_EQ(TagWord(), 0xffff);
  }
}

// Each nibble is weighted by its decimal place whatever it holds: FFh is 15 x 10 + 15 = 165. In
// 81h the high bit is the sign and the low nibble 1 counts 10^18. Eighteen nines are 10^18 - 1,
// and doubles just below 10^18 are 128 apart, so the result is 10^18.
TEST_F(FpuTest, PackedBcdLoad) {
  const struct {
    Bytes bytes;
    double v;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x81}, -1e18},  // low sign-byte nibble is a 19th digit
      {{0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}, -12.0},
      {{0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0x00}, 165.0},  // nibbles are not validated
      {{0x90, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0, 0x00}, 1234567890.0},
      {{0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x00}, 1e18},  // nearest double
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}, -0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    Reg(0xdb, 0xe3);
    PutBytes(kData, c.bytes);
    Mem(0xdf, 4);  // FBLD
    // As bits, to tell -0.0 from 0.0.
    EXPECT_EQ(Bits(St(0)), Bits(c.v));
  }
}

TEST_F(FpuTest, BcdRoundTrip) {
  // All are whole numbers below 10^18 in magnitude, so FBSTP neither rounds them nor stores the
  // indefinite. The fourth literal is not a double itself: it becomes 123456789012345680, which
  // has 18 digits and comes back exactly.
  for (double v : {0.0, 7.0, -99.0, 123456789012345678.0, -100000000000000000.0}) {
    SCOPED_TRACE(v);
    Reg(0xdb, 0xe3);
    Push(v);
    Mem(0xdf, 6);
    Mem(0xdf, 4);
    EXPECT_EQ(St(0), v);
  }
}

// A recognisable state: top 6, ST0 = 1.5 (valid), ST1 = 0 (zero), chop
// rounding, some condition bits.
class FpuEnvTest : public FpuTest {
protected:
  void SetUp() override {
    FpuTest::SetUp();
    // Differs from the 037Fh of FNINIT in its rounding field, so both a saved and a reset control
    // word can be recognised.
    SetControlWord(0x0e7f);
    Reg(0xd9, 0xee);  // FLDZ
    Push(1.5);
    // C3 and C0, set directly in the record. With TOP 6 (3000h) the stored status word is 7100h.
    fpu.status_word |= 0x4100;
    // Covers the longest image, 108 bytes, and some bytes after it, so untouched bytes can be told
    // from written ones.
    PutBytes(kImage, Bytes(120, 0xaa));
  }
};

TEST_F(FpuEnvTest, StoreEnvironmentWritesOnlyTheThreeWords) {
  cpu.code32 = false;
  Mem(0xd9, 6, kImage);  // FNSTENV
  // Control word, status word and tag word. The tags are R7 zero (01), R6 valid (00) and the other
  // six empty (11), which makes 4FFFh.
  Bytes image16 = {0x7f, 0x0e, 0x00, 0x71, 0xff, 0x4f};
  image16.resize(14, 0xaa);
  EXPECT_EQ(GetBytes(kImage, 14), image16);

  PutBytes(kImage, Bytes(120, 0xaa));
  cpu.code32 = true;
  Mem(0xd9, 6, kImage);
  // The same three words, each extended with zeros to 32 bits. The remaining 16 bytes keep the
  // fill.
  Bytes image32 = {0x7f, 0x0e, 0, 0, 0x00, 0x71, 0, 0, 0xff, 0x4f, 0, 0};
  image32.resize(28, 0xaa);
  EXPECT_EQ(GetBytes(kImage, 28), image32);
  EXPECT_EQ(fpu.top, 6u);  // nothing else changes
  EXPECT_EQ(fpu.control_word, 0x0e7f);
}

TEST_F(FpuEnvTest, LoadEnvironment) {
  for (bool code32 : {false, true}) {
    SCOPED_TRACE(code32 ? "32-bit" : "16-bit");
    cpu.code32 = code32;
    // Control 0C7Fh (chop), status with TOP 5 and C3/C0, tags R5 special,
    // R6 zero, R7 valid; the 32-bit image carries junk in the high halves.
    if (code32) {
      mem_writed(kImage + 0, 0xabcd0c7f);
      mem_writed(kImage + 4, 0x12342900 | 0x4100);
      mem_writed(kImage + 8, 0x98761bff);
    } else {
      mem_writew(kImage + 0, 0x0c7f);
      mem_writew(kImage + 2, 0x2900 | 0x4100);
      mem_writew(kImage + 4, 0x1bff);
    }
    // Set beforehand so that the last check can show that FLDENV leaves this entry alone.
    fpu.tags[FPU_SCRATCH] = tag_valid;
    Mem(0xd9, 4, kImage);  // FLDENV
    EXPECT_EQ(fpu.control_word, 0x0c7f);
    EXPECT_EQ(fpu.control_word_masked, 0x0c7f);
    // The rounding mode is kept apart from the control word and has to follow it when an
    // environment is loaded.
    EXPECT_EQ(fpu.rounding, round_toward_zero);
    EXPECT_EQ(fpu.top, 5u);
    EXPECT_EQ(StatusWord(), 0x6900);
    EXPECT_EQ(TagWord(), 0x1bff);
    EXPECT_EQ(fpu.tags[5], tag_special);
    EXPECT_EQ(fpu.tags[6], tag_zero);
    EXPECT_EQ(fpu.tags[FPU_SCRATCH], tag_valid);
  }
}

TEST_F(FpuEnvTest, SaveImageAndInitialisation) {
  for (bool code32 : {false, true}) {
    SCOPED_TRACE(code32 ? "32-bit" : "16-bit");
    // FNSAVE initialises the FPU and fills the image, so both are set up anew for each size. SetUp
    // also clears code32, which is why the size is chosen after it.
    FpuEnvTest::SetUp();
    cpu.code32 = code32;
    Mem(0xdd, 6, kImage);  // FNSAVE
    // The registers follow the environment in stack order, ST(0) first, so R6 comes before R7
    // here.
    LinearAddr regs = kImage + (code32 ? 28 : 14);
    EXPECT_EQ(GetBytes(regs, 10), (Bytes{0, 0, 0, 0, 0, 0, 0, 0xc0, 0xff, 0x3f}));  // ST0 1.5
    EXPECT_EQ(GetBytes(regs + 10, 10), Bytes(10, 0));                             // ST1 +0
    EXPECT_EQ(mem_readb(regs + 80), 0xaa);  // 94 or 108 bytes in all
    // The tag word from before the initialisation: the image has to be written before the FPU is
    // reset.
    EXPECT_EQ(mem_readw(kImage + (code32 ? 8 : 4)), 0x4fff);
    // The FPU is initialised afterwards, the register values stay.
    EXPECT_EQ(fpu.control_word, 0x037f);
    EXPECT_EQ(fpu.rounding, round_nearest);
    EXPECT_EQ(StatusWord(), 0x0000);
    EXPECT_EQ(TagWord(), 0xffff);
    EXPECT_EQ(fpu.regs[6], 1.5);
  }
}

TEST_F(FpuEnvTest, SaveThenRestoreGivesTheStateBack) {
  for (bool code32 : {false, true}) {
    SCOPED_TRACE(code32 ? "32-bit" : "16-bit");
    FpuEnvTest::SetUp();
    cpu.code32 = code32;
    // Fill every register with a distinct value.
    for (double v : {-0.0, 0x1p-1074, -3.25, 1e300, 0.1, 42.0}) Push(v);
    // With TOP 0 this is R3, holding -3.25. It becomes empty but keeps its value, and the image
    // must carry both facts.
    Reg(0xdd, 0xc3);  // FFREE ST(3)
    FPU_SET_TOP(fpu.top);
    const FPU_rec before = fpu;
    Mem(0xdd, 6, kImage);  // FNSAVE
    // FLD1 after the initialisation lands in R7 and replaces the zero there. The next line changes
    // the freed R3, so its value has to be restored although its tag says empty.
    Reg(0xd9, 0xe8);       // disturb the state
    fpu.regs[3] = 7.0;
    Mem(0xdd, 4, kImage);  // FRSTOR
    EXPECT_EQ(fpu.control_word, before.control_word);
    EXPECT_EQ(fpu.status_word, before.status_word);
    EXPECT_EQ(fpu.top, before.top);
    EXPECT_EQ(fpu.rounding, before.rounding);
    for (int i = 0; i < 8; i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(fpu.tags[i], before.tags[i]);
      // As bits, so that the -0.0 in R5 must come back with its sign.
      EXPECT_EQ(Bits(fpu.regs[i]), Bits(before.regs[i]));
    }
  }
}
