// The emitter's sequences, emitted into a buffer on every host: the
// constant and add rules with their edge cases, the base-register rule for
// host operands, call sites and their rewriting. On arm64 the rewritten
// inline forms also run.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "cpu/lazyflags.h"
#include "cpu/regs.h"
#include "dynrec/a64_encoding.h"
#include "dynrec/emitter.h"
#include "dynrec_test_support.h"

namespace {

using Words = std::vector<uint32_t>;

// Points the global cursor dyn_code at a static buffer, runs emit and copies out the words between
// the buffer's start and the final position. The next call overwrites the buffer, hence the copy.
// The cursor is not put back, so a test that emits without this helper must set dyn_code itself.
Words Emitted(const std::function<void()>& emit) {
  static uint8_t buffer[4096];
  dyn_code = {buffer, buffer + sizeof buffer, false};
  emit();
  EXPECT_FALSE(dyn_code.overrun);
  Words w((dyn_code.pos - buffer) / 4);
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!w.empty()) std::memcpy(w.data(), buffer, w.size() * 4);
  return w;
}

TEST(Emitter, QwordConstants) {
  // Zero still takes one MOVZ, since the register has to be written.
  EXPECT_EQ(Emitted([] { gen_mov_qword_to_reg_imm(3, 0); }), Words{0xd2800003});
  EXPECT_EQ(Emitted([] { gen_mov_qword_to_reg_imm(2, 0x0001000000000000ull); }), Words{0xd2e00022});
  // MOVZ clears the other halfwords, so the zero halfword 2 needs no MOVK: the shifts used are 0,
  // 1 and 3.
  EXPECT_EQ(Emitted([] { gen_mov_qword_to_reg_imm(10, 0xf00d0000beef1234ull); }),
            (Words{a64::movz(true, 10, 0x1234), a64::movk(true, 10, 0xbeef, 1), a64::movk(true, 10, 0xf00d, 3)}));
  EXPECT_EQ(Emitted([] { gen_mov_qword_to_reg_imm(1, 0x12340000ull); }), Words{a64::movz(true, 1, 0x1234, 1)});
}

TEST(Emitter, DwordConstants) {
  struct Case {
    uint32_t value;
    Words words;
  };
  // MOVN writes the complement of its shifted immediate, which saves a word when one halfword is
  // FFFFh: 0x1234ffff is ~0xedcb0000, so MOVN with 0xedcb in halfword 1 is enough. 0x12345678 has
  // neither a zero nor an FFFFh halfword and takes two words.
  const Case cases[] = {
      {0, {a64::movz(false, 0, 0)}},
      {0xffff, {a64::movz(false, 0, 0xffff)}},
      {0x12340000, {a64::movz(false, 0, 0x1234, 1)}},
      {0xffffffff, {0x12800000}},  // MOVN W0, #0
      {0xffff8000, {a64::movn(false, 0, 0x7fff)}},
      {0x1234ffff, {a64::movn(false, 0, 0xedcb, 1)}},
      {0x12345678, {a64::movz(false, 0, 0x5678), a64::movk(false, 0, 0x1234, 1)}},
  };
  for (const Case& c : cases) EXPECT_EQ(Emitted([&] { gen_mov_dword_to_reg_imm(0, c.value); }), c.words) << std::hex << c.value;
}

TEST(Emitter, AddImmediate) {
  struct Case {
    uint32_t value;
    Words words;
  };
  // ADD and SUB take a 12-bit immediate, optionally shifted left by 12. Large values are tried as
  // negative ones: 0xffff0000 is -0x10000, so SUB of 16 shifted. 0x1800 has bits in both 12-bit
  // parts and goes through W11; so does 0xffffefff, which is -0x1001 and is subtracted.
  const Case cases[] = {
      {0, {}},
      {1, {a64::add_imm(false, 4, 4, 1)}},
      {0xfff, {a64::add_imm(false, 4, 4, 0xfff)}},
      {0x1000, {a64::add_imm(false, 4, 4, 1, true)}},
      {0xfff000, {a64::add_imm(false, 4, 4, 0xfff, true)}},
      {0xffffffff, {a64::sub_imm(false, 4, 4, 1)}},
      {0xfffff000, {a64::sub_imm(false, 4, 4, 1, true)}},
      {0xffff0000, {a64::sub_imm(false, 4, 4, 16, true)}},
      // Not reachable by one ADD or SUB.
      {0xffffefff, {a64::movz(false, 11, 0x1001), a64::sub_reg(4, 4, 11)}},
      {0x1800, {a64::movz(false, 11, 0x1800), a64::add_reg(4, 4, 11)}},
      {0x12345, {a64::movz(false, 11, 0x2345), a64::movk(false, 11, 1, 1), a64::add_reg(4, 4, 11)}},
      {0xfffe0001, {a64::movz(false, 11, 1), a64::movk(false, 11, 0xfffe, 1), a64::add_reg(4, 4, 11)}},
  };
  for (const Case& c : cases) EXPECT_EQ(Emitted([&] { gen_add_imm(4, c.value); }), c.words) << std::hex << c.value;
}

// The base rule with a made-up base: the scaled form up to 4095 units
// above it, the unscaled one within 256 bytes (bytes only below), else
// nothing.
TEST(Emitter, BaseRelativeReach) {
  // Only the distance from base to data matters: the loads are emitted, not run, so neither
  // address has to be mapped.
  const uintptr_t base = 0x100000;
  // An empty result stands for a refusal by the helper, whatever it may have emitted.
  auto load = [&](uintptr_t data, unsigned size) {
    Words w;
    bool fits = false;
    w = Emitted([&] { fits = gen_mov_memval_to_reg_helper(0, data, size, 20, base); });
    return fits ? w : Words{};
  };
  // The offset field counts units of the operand size: 0x20 bytes are 8 dwords.
  EXPECT_EQ(load(base + 0x20, 4), Words{0xb9402280});
  EXPECT_EQ(load(base + 4095 * 4, 4), Words{a64::ldr_uoff(2, 0, 20, 4095)});
  // 4096 units need a thirteenth bit, and the distance of 16384 bytes is far outside the unscaled
  // form too.
  EXPECT_EQ(load(base + 4096 * 4, 4), Words{});
  // 0x22 is no multiple of 4, so the scaled form cannot express it; the unscaled form has a signed
  // 9-bit byte offset, -256 to 255.
  EXPECT_EQ(load(base + 0x22, 4), Words{a64::ldur(2, 0, 20, 0x22)});  // unaligned, near
  EXPECT_EQ(load(base - 256, 4), Words{a64::ldur(2, 0, 20, -256)});
  EXPECT_EQ(load(base - 257, 4), Words{});
  EXPECT_EQ(load(base + 0xfff, 1), Words{a64::ldr_uoff(0, 0, 20, 0xfff)});
  EXPECT_EQ(load(base - 1, 1), Words{a64::ldur(0, 0, 20, -1)});
  EXPECT_EQ(load(base + 8 * 100, 8), Words{a64::ldr_uoff(3, 0, 20, 100)});
  EXPECT_EQ(load(base + 0x1e, 2), Words{a64::ldr_uoff(1, 0, 20, 0xf)});
  // Starts as true, so the false expected below can only come from the helper.
  bool fits = true;
  Emitted([&] { fits = gen_mov_memval_from_reg_helper(0, base + 4, 1, 20, base); });
  EXPECT_FALSE(fits) << "the store helper has no byte form";
  // -12 is a multiple of 4, but scaled offsets are unsigned, so this is a STUR with -12 in its
  // 9-bit field.
  EXPECT_EQ(Emitted([&] { gen_mov_memval_from_reg_helper(12, base - 12, 4, 20, base); }), Words{0xb81f428c});
}

// The host address a one-word 32-bit load through a base register reads.
uintptr_t LoadAddress(uint32_t word) {
  // Undoes the encoding: the base register number selects the global it points at, and the offset
  // field is added. A word of another form gives 0, which matches no variable's address.
  const unsigned base = (word >> 5) & 31;
  const uintptr_t b = base == 20   ? reinterpret_cast<uintptr_t>(&cpu_regs)
                      : base == 21 ? reinterpret_cast<uintptr_t>(&Segs)
                      : base == 22 ? reinterpret_cast<uintptr_t>(&dyn_scratch.read_value)
                                   : 0;
  if ((word & 0xffc00000u) == 0xb9400000u) return b + ((word >> 10) & 0xfff) * 4;    // LDR W, scaled
  // The 9-bit offset sits in bits 12 to 20. Shifting left by 11 brings its sign bit to bit 31, and
  // the arithmetic shift right by 23 extends it: 0x1f4 becomes -12.
  if ((word & 0xffe00c00u) == 0xb8400000u) return b + (int32_t(word << 11) >> 23);  // LDUR W
  return 0;
}

// The guest registers through x20, the segment bases through x21; an
// address out of every base's reach goes through x10.
TEST(Emitter, HostOperandsPickTheirBase) {
  EXPECT_EQ(Emitted([] { gen_mov_word_to_reg(0, &reg_eip, true); }), Words{0xb9402280});
  EXPECT_EQ(Emitted([] { gen_mov_word_to_reg(3, &reg_cx, false); }),
            Words{a64::ldr_uoff(1, 3, 20, offsetof(CPU_Regs, regs[1]) / 2)});
  // Whichever base reaches it first, the one load names the variable.
  for (const void* v : {static_cast<const void*>(&Segs.base[ds]), static_cast<const void*>(&dyn_scratch.temp8),
                        static_cast<const void*>(&dyn_scratch.callback)}) {
    // Where the linker puts these globals decides which base is in reach, so the test checks the
    // address the load reads and not a fixed word.
    const Words w = Emitted([&] { gen_mov_word_to_reg(1, v, true); });
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(LoadAddress(w[0]), reinterpret_cast<uintptr_t>(v));
  }
  // Far away: x10 takes the address in MOVZ/MOVK, then [x10].
  void* const far_away = DynrecTest_FarWord();
  const Words far = Emitted([&] { gen_mov_word_to_reg(2, far_away, true); });
  // The number of words before the load depends on how many halfwords of the mapped address are
  // zero, so only a minimum is checked.
  ASSERT_GE(far.size(), 2u);
  EXPECT_EQ(far.back(), a64::ldr_uoff(2, 2, 10, 0));
  EXPECT_EQ(DynrecTest_MovzMovkValue(Words(far.begin(), far.end() - 1), 10), reinterpret_cast<uintptr_t>(far_away));
}

// gen_add_direct_word reuses x10 for the store when it had to load the
// address there.
TEST(Emitter, AddDirectWord) {
  // The last argument selects a dword (true) or a word (false). For a word only the low 16 bits of
  // the addend count, so adding 0x10000 emits nothing.
  EXPECT_EQ(Emitted([] { gen_add_direct_word(&reg_eip, 0x10000, false); }), Words{});
  // The load word has register 0 in its lowest five bits, so OR with 12 turns it into a load of
  // W12.
  EXPECT_EQ(Emitted([] { gen_add_direct_word(&reg_eip, 5, true); }),
            (Words{0xb9402280 | 12, a64::add_imm(false, 12, 12, 5), a64::str_uoff(2, 12, 20, 8)}));
  // 0x10003 is cut to 3. The halfword store drops a carry out of bit 15, so the 32-bit ADD between
  // needs no masking.
  EXPECT_EQ(Emitted([] { gen_add_direct_word(&reg_eip, 0x10003, false); }),
            (Words{a64::ldr_uoff(1, 12, 20, 0x10), a64::add_imm(false, 12, 12, 3), a64::str_uoff(1, 12, 20, 0x10)}));
  void* const far_away = DynrecTest_FarWord();
  const Words far = Emitted([&] { gen_add_direct_word(far_away, 1, true); });
  // At least one word for the address, then load, add and store; the checks count from the end
  // because the address may take more.
  ASSERT_GE(far.size(), 4u);
  EXPECT_EQ(far[far.size() - 3], a64::ldr_uoff(2, 12, 10, 0));
  EXPECT_EQ(far[far.size() - 1], 0xb900014cu) << "STR W12, [X10] without loading x10 again";
}

// Zero halfwords get their MOVK here, unlike in gen_mov_qword_to_reg_imm. With a fixed length, a
// site can later be rewritten in place with any other address or with inline words, without moving
// the code after it.
TEST(Emitter, CallSiteIsAlwaysFiveWords) {
  const Words small = Emitted([] { gen_call_function_raw(reinterpret_cast<const void*>(uintptr_t(0x10))); });
  EXPECT_EQ(small, (Words{0xd280020a, 0xf2a0000a, 0xf2c0000a, 0xf2e0000a, 0xd63f0140}));
  const Words big = Emitted([] { gen_call_function_raw(reinterpret_cast<const void*>(uintptr_t(0x123456789abcdef0ull))); });
  EXPECT_EQ(big, (Words{a64::movz(true, 10, 0xdef0), a64::movk(true, 10, 0x9abc, 1), a64::movk(true, 10, 0x5678, 2),
                        a64::movk(true, 10, 0x1234, 3), 0xd63f0140}));
}

// Every kind of the list: its inline words, or the function loaded into
// x10 with the BLR kept.
TEST(Emitter, FlagCallRewrites) {
  const uint32_t N = a64::kNop;
  struct Case {
    Bitu kind;
    Words words;
  };
  // Operands come in W0 and W1 and the result is left in W0; CMP and TEST have no result, so
  // nothing remains. SHR and SAR of a byte or word first extend W0, because higher bits would
  // shift down into the result; SHL needs no such step. A left rotation by n is a right rotation
  // by 32 - n, computed in W2. The double shifts join both operands in one X register and mask the
  // count in X2 with 31.
  const Case cases[] = {
      {t_ADDb, {N, N, 0x0b010000, N, N}},  {t_ORw, {N, N, 0x2a010000, N, N}},
      {t_ANDd, {N, N, 0x0a010000, N, N}},  {t_SUBb, {N, N, 0x4b010000, N, N}},
      {t_XORd, {N, N, 0x4a010000, N, N}},  {t_CMPw, {N, N, N, N, N}},
      {t_TESTb, {N, N, N, N, N}},          {t_INCd, {N, N, 0x11000400, N, N}},
      {t_DECw, {N, N, 0x51000400, N, N}},  {t_SHLb, {N, N, 0x1ac12000, N, N}},
      {t_SHRb, {N, 0x53001c00, N, 0x1ac12400, N}},
      {t_SHRw, {N, 0x53003c00, N, 0x1ac12400, N}},
      {t_SHRd, {N, N, 0x1ac12400, N, N}},
      {t_SARb, {N, 0x13001c00, N, 0x1ac12800, N}},
      {t_SARw, {N, 0x13003c00, N, 0x1ac12800, N}},
      {t_SARd, {N, N, 0x1ac12800, N, N}},
      {t_ROLb, {0x52800402, 0x33181c00, 0x4b010042, 0x33103c00, 0x1ac22c00}},
      {t_ROLw, {0x52800402, 0x33103c00, 0x4b010042, N, 0x1ac22c00}},
      {t_ROLd, {N, 0x52800402, 0x4b010042, 0x1ac22c00, N}},
      {t_RORb, {N, 0x33181c00, 0x33103c00, 0x1ac12c00, N}},
      {t_RORw, {N, 0x33103c00, N, 0x1ac12c00, N}},
      {t_RORd, {N, N, 0x1ac12c00, N, N}},
      {t_NEGd, {N, N, 0x4b0003e0, N, N}},
      {t_SHLDd, {0xd28003e3, 0xb3607c01, 0x8a030042, 0x9ac22020, 0xd360fc00}},
      {t_SHRDd, {0xd28003e3, 0xb3607c20, 0x8a030042, N, 0x9ac22400}},
  };
  const void* const fn = reinterpret_cast<const void*>(uintptr_t(0x0000aaaabbbbccccull));
  for (const Case& c : cases) {
    // The rewrite happens after the call is emitted and must leave the cursor alone, so the result
    // is still five words long.
    const Words w = Emitted([&] {
      uint8_t* site = gen_call_function_raw(reinterpret_cast<const void*>(uintptr_t(1)));
      gen_fill_function_ptr(site, fn, c.kind);
    });
    EXPECT_EQ(w, c.words) << "kind " << c.kind;
  }
  // Kinds without an inline form get the function passed in.
  for (Bitu kind : {Bitu(t_NONE), Bitu(t_ADCb), Bitu(t_SBBd), Bitu(t_RCLw), Bitu(t_SHLDw), Bitu(t_SHRDw), Bitu(62)}) {
    const Words w = Emitted([&] {
      uint8_t* site = gen_call_function_raw(reinterpret_cast<const void*>(uintptr_t(1)));
      gen_fill_function_ptr(site, fn, kind);
    });
    // The top halfword of fn is zero and still takes its MOVK, which clears that halfword and
    // keeps the BLR in fifth place.
    EXPECT_EQ(w, (Words{a64::movz(true, 10, 0xcccc), a64::movk(true, 10, 0xbbbb, 1), a64::movk(true, 10, 0xaaaa, 2),
                        a64::movk(true, 10, 0, 3), 0xd63f0140}))
        << "kind " << kind;
  }
}

TEST(Emitter, PendingFlagCalls) {
  // The list is global, so entries left from earlier emission would upset the counts below.
  dyn_flag_calls_clear();
  static uint8_t site[20];
  const Words w = Emitted([] {
    // Both kinds have an inline form, so the null function never ends up in a site.
    uint8_t* a = gen_call_function_raw(nullptr);
    uint8_t* b = gen_call_function_raw(nullptr);
    dyn_flag_calls_append(a, nullptr, t_ADDb);
    dyn_flag_calls_append(b, nullptr, t_SUBw);
    EXPECT_EQ(dyn_flag_calls.count, 2u);
    dyn_flag_calls_rewrite();
    EXPECT_EQ(dyn_flag_calls.count, 0u);
  });
  ASSERT_EQ(w.size(), 10u);
  // Each site is five words with the operation in its third: index 2 for the first site, 5 + 2 for
  // the second.
  EXPECT_EQ(w[2], 0x0b010000u);
  EXPECT_EQ(w[7], 0x4b010000u);
  // The list is bounded: past its end a site keeps its full call.
  for (unsigned i = 0; i < kDynFlagCallsMax + 3; i++) dyn_flag_calls_append(site, nullptr, t_ADDb);
  EXPECT_EQ(dyn_flag_calls.count, kDynFlagCallsMax);
  // Emptied without a rewrite, so these repeated entries for one buffer do not reach a later one.
  dyn_flag_calls_clear();
}

TEST(Emitter, RefusesWordsPastTheLimit) {
  uint32_t buffer[3] = {};
  // The limit lies after two of the three words. A call needs five, so the emitter must set
  // overrun, and the last word shows that nothing was stored beyond the limit.
  dyn_code = {reinterpret_cast<uint8_t*>(buffer), reinterpret_cast<uint8_t*>(buffer + 2), false};
  gen_call_function_raw(nullptr);
  EXPECT_TRUE(dyn_code.overrun);
  EXPECT_EQ(buffer[2], 0u);
}

#if defined(__aarch64__)
// The rotations replicate the operand so that a 32-bit rotate gives the
// right low byte or halfword, for any count.
TEST(Emitter, InlineRotationsRun) {
  for (Bitu kind : {Bitu(t_ROLb), Bitu(t_RORb), Bitu(t_ROLw), Bitu(t_RORw), Bitu(t_SHRb), Bitu(t_SARw)}) {
    // Call passes the value in W0 and the count in W1, where the inline words expect them.
    DynrecTest_Function f([&] {
      uint8_t* site = gen_call_function_raw(nullptr);
      gen_fill_function_ptr(site, nullptr, kind);
    });
    for (uint32_t count = 0; count < 32; count++) {
      for (uint32_t v : {0x81u, 0x1234u, 0xfedcu, 0x7fu}) {
        const uint32_t got = f.Call(v | 0xabcd0000u, count);  // bits above the operand do not matter
        uint32_t want;
        switch (kind) {
          // The count is taken modulo the width, and the outer mask keeps the opposite shift at 0
          // when that is 0, giving the value unchanged. For 0x81 and count 9 the rotation is by 1:
          // 0x102 | 1, cut to 0x03.
          case t_ROLb: want = uint8_t((uint8_t(v) << (count & 7)) | (uint8_t(v) >> ((8 - (count & 7)) & 7))); break;
          case t_RORb: want = uint8_t((uint8_t(v) >> (count & 7)) | (uint8_t(v) << ((8 - (count & 7)) & 7))); break;
          case t_ROLw: want = uint16_t((uint16_t(v) << (count & 15)) | (uint16_t(v) >> ((16 - (count & 15)) & 15))); break;
          case t_RORw: want = uint16_t((uint16_t(v) >> (count & 15)) | (uint16_t(v) << ((16 - (count & 15)) & 15))); break;
          case t_SHRb: want = uint8_t(uint8_t(v) >> count); break;
          // SARw: the sign is extended to 32 bits first, so counts from 16 up give only sign bits;
          // 0xfedc shifted by 20 is 0xffff.
          default: want = uint16_t(int32_t(int16_t(v)) >> count); break;
        }
        // Bits above the operand are not part of the result: a byte rotation of 0x81 by 1 leaves
        // 0x03030303 in W0, of which only 0x03 counts.
        const uint32_t mask = (kind == t_ROLb || kind == t_RORb || kind == t_SHRb) ? 0xff : 0xffff;
        EXPECT_EQ(got & mask, want) << "kind " << kind << " value " << v << " count " << count;
      }
    }
  }
}
#endif

}  // namespace
