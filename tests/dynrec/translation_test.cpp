// What the translator writes for a few instruction sequences, on every
// host: the block header, which flag-computing calls stay (flags read
// later, or live at the block's end) and which become inline or vanish
// (flags overwritten first), and the memory calls of a shift by an
// count of 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bare_machine/bare_machine.h"
#include "cpu/cycles.h"
#include "cpu/lazyflags.h"
#include "dynrec/a64_encoding.h"
#include "dynrec/code_cache.h"
#include "dynrec/code_page.h"
#include "dynrec/decoder.h"
#include "dynrec/dynrec.h"
#include "dynrec/emitter.h"
#include "dynrec/guard.h"
#include "dynrec/support.h"
#include "dynrec_test_support.h"

namespace {

using Words = std::vector<uint32_t>;
constexpr PhysAddr kCode = 0x10000;

class DynrecTranslation : public testing::Test {
protected:
  DynrecTranslation() { DYNREC_OpenCache(); }
  ~DynrecTranslation() override { DYNREC_ReleaseCodePages(); }

  // The words of the block translated from code at 1000h:0000h.
  Words Translate(const std::vector<uint8_t>& code) {
    machine_.Load(kCode, code);
    machine_.SetRealMode(kCode >> 4, 0);
    CodePageHandlerDynRec* page = nullptr;
    EXPECT_FALSE(MakeCodePage(kCode, page));
    if (!page) return {};
    block_ = CreateCacheBlock(page, kCode, 32);
    if (!block_) return {};
    Words w(block_->code_size / 4);
    std::memcpy(w.data(), block_->code_start, w.size() * 4);
    return w;
  }
  // The functions called: a MOVZ/MOVK run into x10 followed by BLR x10,
  // or a BL.
  std::vector<const void*> Calls(const Words& w) const {
    std::vector<const void*> calls;
    for (size_t i = 0; i < w.size(); i++) {
      if ((w[i] & 0xfc000000u) == a64::bl(0)) {
        const int32_t offset = int32_t(w[i] << 6) >> 4;  // imm26 * 4, signed
        calls.push_back(block_->code_start + 4 * i + offset);
        continue;
      }
      if (i < 4) continue;
      if (w[i] != a64::blr(HOST_w10)) continue;
      const Words run(w.begin() + long(i) - 4, w.begin() + long(i));
      calls.push_back(reinterpret_cast<const void*>(uintptr_t(DynrecTest_MovzMovkValue(run, HOST_w10))));
    }
    return calls;
  }
  bool Calls(const Words& w, const void* fn) const {
    const auto c = Calls(w);
    return std::find(c.begin(), c.end(), fn) != c.end();
  }
  static bool Has(const Words& w, uint32_t word) { return std::find(w.begin(), w.end(), word) != w.end(); }
  // Whether an inline flag record of kind stays live (its sixth word not
  // the branch over the rest that the flagless form puts there).
  static bool Records(const Words& w, Bitu kind) {
    for (size_t i = 8; i + 2 < w.size(); i++)
      if (w[i] == a64::movz(false, HOST_w11, uint32_t(kind)) && w[i + 1] == a64::str_uoff(3, HOST_w11, HOST_w9, 2))
        return w[i - 3] != a64::b(4 * (kFlagRecordWords - 5));
    return false;
  }

  BareMachine machine_;
  CacheBlockDynRec* block_ = nullptr;
};

const std::vector<uint8_t> kEnd = {0xeb, 0x00};  // jmp short +0

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The block marks itself running, then leaves with its cycle exit when
// the slice has no cycles left.
TEST_F(DynrecTranslation, Header) {
  const Words w = Translate(std::vector<uint8_t>{0x90} + kEnd);
  ASSERT_GE(w.size(), 8u);
  const uintptr_t self = reinterpret_cast<uintptr_t>(block_);
  size_t n = 0;
  while (n < 4 && (w[n] & 0x1f) == HOST_w12 && ((w[n] >> 23) & 0x3f) == 0x25) n++;  // MOVZ/MOVK x12
  EXPECT_EQ(DynrecTest_MovzMovkValue(Words(w.begin(), w.begin() + long(n)), HOST_w12), self);
  const auto cmp = std::find(w.begin(), w.begin() + 10, a64::cmp_imm(HOST_w0, 0));
  ASSERT_NE(cmp, w.begin() + 10);
  EXPECT_EQ(cmp[1], a64::b_cond(a64::GT, 8)) << "past the cycle exit while cycles are left";
}

TEST_F(DynrecTranslation, FlagCallsKeptOnlyWhereRead) {
  const uint32_t inline_add = 0x0b010000;  // ADD W0, W0, W1
  {
    SCOPED_TRACE("add ax,bx; sub cx,dx: SUB overwrites ADD's flags");
    const Words w = Translate(std::vector<uint8_t>{0x01, 0xd8, 0x29, 0xd1} + kEnd);
    EXPECT_FALSE(Records(w, t_ADDw));
    EXPECT_TRUE(Has(w, inline_add));
    EXPECT_TRUE(Records(w, t_SUBw)) << "the last flags are live at the block's end";
  }
  {
    SCOPED_TRACE("add ax,bx; adc cx,dx: ADC reads ADD's carry");
    const Words w = Translate(std::vector<uint8_t>{0x01, 0xd8, 0x11, 0xd1} + kEnd);
    EXPECT_TRUE(Records(w, t_ADDw));
    EXPECT_TRUE(Calls(w, dyn_fn<&dynrec_adc_word>())) << "ADC keeps its call";
  }
  {
    SCOPED_TRACE("cmp ax,bx; add cx,dx: the compare leaves nothing");
    const Words w = Translate(std::vector<uint8_t>{0x39, 0xd8, 0x01, 0xd1} + kEnd);
    EXPECT_FALSE(Records(w, t_CMPw));
    EXPECT_TRUE(Records(w, t_ADDw));
  }
  {
    SCOPED_TRACE("cmp ax,bx; jz: the branch reads the compare");
    const Words w = Translate({0x39, 0xd8, 0x74, 0x00});
    EXPECT_TRUE(Records(w, t_CMPw));
  }
  {
    SCOPED_TRACE("add ax,bx; rep movsb; sub cx,dx: a string instruction may leave the block");
    const Words w = Translate(std::vector<uint8_t>{0x01, 0xd8, 0xf3, 0xa4, 0x29, 0xd1} + kEnd);
    EXPECT_TRUE(Records(w, t_ADDw));
  }
}

// shl word [bx],0 leaves its memory operand untouched, as the
// interpreter: no read, no write; shl word [bx],cl skips both when CL is
// 0 at run time.
TEST_F(DynrecTranslation, ShiftByImmediateZero) {
  const void* const read_w = dyn_fn<&mem_readw_checked_drc>();
  const void* const write_w = dyn_fn<&mem_writew_checked_drc>();
  const Words zero = Translate(std::vector<uint8_t>{0xc1, 0x27, 0x00} + kEnd);
  EXPECT_FALSE(Calls(zero, read_w));
  EXPECT_FALSE(Calls(zero, write_w));
  EXPECT_FALSE(Calls(zero, dyn_fn<&dynrec_shl_word>()));
  const Words by_cl = Translate(std::vector<uint8_t>{0xd3, 0x27} + kEnd);
  EXPECT_TRUE(Calls(by_cl, read_w));
  EXPECT_TRUE(Calls(by_cl, write_w));
  const bool skips = std::any_of(by_cl.begin(), by_cl.end(), [](uint32_t x) { return (x & 0x7f000000) == 0x34000000; });
  EXPECT_TRUE(skips) << "a CBZ past the shift";
}

}  // namespace
