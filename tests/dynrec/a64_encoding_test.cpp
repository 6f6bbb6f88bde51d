// The A64 instruction words of a64_encoding.h against words the GNU cross
// assembler (aarch64-linux-gnu-as, objdump -d) gave for the same source
// once: the assembly text is kept beside each word, the words are pinned
// here, and the suite does not need the assembler.
#include <gtest/gtest.h>

#include <cstdint>
#include <iomanip>
#include <sstream>

#include "dynrec/a64_encoding.h"

namespace {

using namespace a64;

// Pins the encoders of a64_encoding.h to known instruction words. Each row of kGolden pairs the
// word an encoder call yields with the word expected for the same instruction, and
// EveryFormMatchesTheAssembler walks the rows, passing both through Hex so that a mismatch reads
// as hexadecimal. RetargetedBranchesKeepTheirKind then covers the functions that patch an existing
// branch: it starts from a branch with offset 0, and most of its expected words also stand in the
// table's branch rows. The tests share no state and run none of the encoded instructions, so they
// do not depend on the host's processor.
struct Golden {
  // Computed at compile time, since the table is constexpr: an encoder call that is not a constant
  // expression stops the build instead of failing a test.
  uint32_t word;      // from the encoder
  // Has to come from a source other than the encoder; a value copied from the encoder's own result
  // would make the row agree with itself and check nothing.
  uint32_t expected;  // from the assembler
  // Shown when the row fails. Branch and literal targets are written relative to the instruction
  // itself, as in .+8, matching the byte offsets the encoders take.
  const char* text;
};

// Units differ between the encoders. The offset of ldr_uoff and str_uoff counts elements of the
// size given first as a power of two, so ldr_uoff(2, 0, 20, 8) is 8 * 4 = #0x20, while ldur, stur,
// ldp_x and stp_x take signed bytes. The last argument of movz, movn and movk counts halfwords: 3
// means lsl #48. Logical immediates are a run of ones and a right rotation: tst_imm(false, 14, 2,
// 24) turns two ones right by 24 in 32 bits, which puts them at bits 8 and 9, #0x300.
constexpr Golden kGolden[] = {
    // Double precision, FP loads and stores, logical immediates.
    {ldr_d_reg_lsl3(0, 9, 12), 0xfc6c7920, "ldr d0, [x9, x12, lsl #3]"},
    {str_d_reg_lsl3(2, 9, 12), 0xfc2c7922, "str d2, [x9, x12, lsl #3]"},
    {str_x_reg_lsl3(11, 9, 12), 0xf82c792b, "str x11, [x9, x12, lsl #3]"},
    {str_w_reg_lsl2(14, 13, 12), 0xb82c79ae, "str w14, [x13, x12, lsl #2]"},
    {fadd_d(2, 1, 0), 0x1e602822, "fadd d2, d1, d0"},
    {fsub_d(2, 0, 1), 0x1e613802, "fsub d2, d0, d1"},
    {fmul_d(2, 1, 0), 0x1e600822, "fmul d2, d1, d0"},
    {fdiv_d(2, 0, 1), 0x1e611802, "fdiv d2, d0, d1"},
    {fcmp_d(2, 2), 0x1e622040, "fcmp d2, d2"},
    {fcmp_d(2, 0), 0x1e602040, "fcmp d2, d0"},
    {fmov_d_from_x(1, 11), 0x9e670161, "fmov d1, x11"},
    {fmov_x_from_d(14, 2), 0x9e66004e, "fmov x14, d2"},
    {fmov_s_from_w(1, 11), 0x1e270161, "fmov s1, w11"},
    {fmov_w_from_s(11, 1), 0x1e26002b, "fmov w11, s1"},
    {fcvt_d_from_s(1, 1), 0x1e22c021, "fcvt d1, s1"},
    {fcvt_s_from_d(1, 0), 0x1e624001, "fcvt s1, d0"},
    {and_imm(false, 12, 12, 3, 0), 0x1200098c, "and w12, w12, #0x7"},
    {tst_imm(true, 11, 11, 12), 0xf24c297f, "tst x11, #0x7ff0000000000000"},
    {tst_imm(false, 14, 2, 24), 0x721805df, "tst w14, #0x300"},
    {tst_imm(false, 11, 8, 9), 0x72091d7f, "tst w11, #0x7f800000"},
    {lsl_imm(true, 12, 11, 1), 0xd37ff96c, "lsl x12, x11, #1"},
    {lsl_imm(false, 12, 11, 1), 0x531f796c, "lsl w12, w11, #1"},
    {ldr_reg_uxtw(3, 11, 9, 19), 0xf873492b, "ldr x11, [x9, w19, uxtw]"},
    {str_reg_uxtw(3, 11, 9, 19), 0xf833492b, "str x11, [x9, w19, uxtw]"},
    {cbnz_x(9, 8), 0xb5000049, "cbnz x9, .+8"},
    {orr_imm(true, 11, 1, 1, 32), 0xb260002b, "orr x11, x1, #0x100000000"},
    {orr_imm(true, 11, 1, 2, 32), 0xb260042b, "orr x11, x1, #0x300000000"},
    {orr_imm(true, 11, 1, 1, 31), 0xb25f002b, "orr x11, x1, #0x200000000"},
    {cmp_reg_x(10, 11), 0xeb0b015f, "cmp x10, x11"},
    {add_reg_x(9, 9, 10), 0x8b0a0129, "add x9, x9, x10"},
    {ubfm(true, 10, 1, 59, 7), 0xd37b1c2a, "ubfiz x10, x1, #5, #8"},
    {ldp_x(10, 11, 9, 8), 0xa940ad2a, "ldp x10, x11, [x9, #8]"},
    // Wide moves.
    {movz(false, 3, 0x1234), 0x52824683, "movz w3, #0x1234"},
    {movz(false, 3, 0xabcd, 1), 0x52b579a3, "movz w3, #0xabcd, lsl #16"},
    {movn(false, 0, 0), 0x12800000, "movn w0, #0"},
    {movn(false, 5, 0x1234, 1), 0x12a24685, "movn w5, #0x1234, lsl #16"},
    {movk(false, 11, 0x8001, 1), 0x72b0002b, "movk w11, #0x8001, lsl #16"},
    {movz(true, 10, 0x1234), 0xd282468a, "movz x10, #0x1234"},
    {movz(true, 2, 1, 3), 0xd2e00022, "movz x2, #1, lsl #48"},
    {movk(true, 10, 0xbeef, 1), 0xf2b7ddea, "movk x10, #0xbeef, lsl #16"},
    {movk(true, 10, 0xcafe, 2), 0xf2d95fca, "movk x10, #0xcafe, lsl #32"},
    {movk(true, 10, 0xf00d, 3), 0xf2fe01aa, "movk x10, #0xf00d, lsl #48"},
    {movz(true, 0, 0), 0xd2800000, "movz x0, #0"},
    // Add and subtract.
    {add_imm(false, 0, 0, 0xfff), 0x113ffc00, "add w0, w0, #0xfff"},
    {add_imm(false, 7, 7, 1, true), 0x114004e7, "add w7, w7, #1, lsl #12"},
    {sub_imm(false, 7, 7, 1, true), 0x514004e7, "sub w7, w7, #1, lsl #12"},
    {sub_imm(false, 12, 12, 0x20), 0x5100818c, "sub w12, w12, #0x20"},
    {mov_from_sp(29), 0x910003fd, "add x29, sp, #0"},
    {cmp_imm(0, 0), 0x7100001f, "cmp w0, #0"},
    {add_reg(0, 0, 1), 0x0b010000, "add w0, w0, w1"},
    {add_reg(0, 0, 9, 2), 0x0b090800, "add w0, w0, w9, lsl #2"},
    {add_reg(3, 3, 11), 0x0b0b0063, "add w3, w3, w11"},
    {sub_reg(0, 0, 1), 0x4b010000, "sub w0, w0, w1"},
    {sub_reg(4, 4, 11), 0x4b0b0084, "sub w4, w4, w11"},
    {neg(0, 0), 0x4b0003e0, "neg w0, w0"},
    // Logic.
    {orr_reg(0, 0, 1), 0x2a010000, "orr w0, w0, w1"},
    {mov_reg(2, 7), 0x2a0703e2, "mov w2, w7"},
    {orr_reg(4, kZr, 4, 3), 0x2a040fe4, "orr w4, wzr, w4, lsl #3"},
    {and_reg(false, 0, 0, 1), 0x0a010000, "and w0, w0, w1"},
    {and_reg(false, 1, 1, 11), 0x0a0b0021, "and w1, w1, w11"},
    {and_reg(true, 2, 2, 3), 0x8a030042, "and x2, x2, x3"},
    {eor_reg(0, 0, 1), 0x4a010000, "eor w0, w0, w1"},
    {bic_reg(1, 1, 11), 0x0a2b0021, "bic w1, w1, w11"},
    // Shifts, extensions, bitfields.
    {lslv(false, 0, 0, 1), 0x1ac12000, "lsl w0, w0, w1"},
    {lsrv(false, 0, 0, 1), 0x1ac12400, "lsr w0, w0, w1"},
    {asrv(0, 0, 1), 0x1ac12800, "asr w0, w0, w1"},
    {rorv(0, 0, 2), 0x1ac22c00, "ror w0, w0, w2"},
    {rorv(0, 0, 1), 0x1ac12c00, "ror w0, w0, w1"},
    {lslv(true, 0, 1, 2), 0x9ac22020, "lsl x0, x1, x2"},
    {lsrv(true, 0, 0, 2), 0x9ac22400, "lsr x0, x0, x2"},
    {lsr_imm_x(0, 0, 32), 0xd360fc00, "lsr x0, x0, #32"},
    {uxtb(10, 0), 0x53001c0a, "uxtb w10, w0"},
    {uxtb(0, 0), 0x53001c00, "uxtb w0, w0"},
    {uxth(0, 0), 0x53003c00, "uxth w0, w0"},
    {uxth(10, 0), 0x53003c0a, "uxth w10, w0"},
    {sxtb(0, 0), 0x13001c00, "sxtb w0, w0"},
    {sxth(0, 0), 0x13003c00, "sxth w0, w0"},
    {bfi(false, 0, 0, 8, 8), 0x33181c00, "bfi w0, w0, #8, #8"},
    {bfi(false, 0, 0, 16, 16), 0x33103c00, "bfi w0, w0, #16, #16"},
    {bfi(true, 1, 0, 32, 32), 0xb3607c01, "bfi x1, x0, #32, #32"},
    {bfi(true, 0, 1, 32, 32), 0xb3607c20, "bfi x0, x1, #32, #32"},
    // Loads and stores.
    {ldr_uoff(0, 0, 20, 1), 0x39400680, "ldrb w0, [x20, #1]"},
    {ldr_uoff(1, 1, 20, 2), 0x79400a81, "ldrh w1, [x20, #4]"},
    {ldr_uoff(2, 0, 20, 8), 0xb9402280, "ldr w0, [x20, #0x20]"},
    {ldr_uoff(3, 12, 22, 8), 0xf94022cc, "ldr x12, [x22, #0x40]"},
    {ldr_uoff(3, 10, 12, 2), 0xf940098a, "ldr x10, [x12, #0x10]"},
    {ldr_reg_uxtw(0, 0, 9, 19), 0x38734920, "ldrb w0, [x9, w19, uxtw]"},
    {ldr_reg_uxtw(1, 1, 9, 19), 0x78734921, "ldrh w1, [x9, w19, uxtw]"},
    {ldr_reg_uxtw(2, 0, 9, 19), 0xb8734920, "ldr w0, [x9, w19, uxtw]"},
    {str_reg_uxtw(0, 0, 9, 19), 0x38334920, "strb w0, [x9, w19, uxtw]"},
    {str_reg_uxtw(1, 0, 9, 19), 0x78334920, "strh w0, [x9, w19, uxtw]"},
    {str_reg_uxtw(2, 1, 9, 19), 0xb8334921, "str w1, [x9, w19, uxtw]"},
    {ldr_x_reg_lsl3(9, 9, 10), 0xf86a7929, "ldr x9, [x9, x10, lsl #3]"},
    {ldr_w_reg_lsl2(12, 12, 10), 0xb86a798c, "ldr w12, [x12, x10, lsl #2]"},
    {cmp_reg(1, 2), 0x6b02003f, "cmp w1, w2"},
    {ccmp_x_imm(9, 0, 4, LS), 0xfa409924, "ccmp x9, #0, #4, ls"},
    {cset(0, EQ), 0x1a9f17e0, "cset w0, eq"},
    {cset(0, NE), 0x1a9f07e0, "cset w0, ne"},
    {shifted(0x4a000000u, 12, 12, 12, LSR, 1), 0x4a4c058c, "eor w12, w12, w12, lsr #1"},
    {str_uoff(0, 0, 20, 0xd), 0x39003680, "strb w0, [x20, #0xd]"},
    {str_uoff(1, 0, 20, 0xe), 0x79003a80, "strh w0, [x20, #0x1c]"},
    {str_uoff(2, 12, 10, 0), 0xb900014c, "str w12, [x10]"},
    {str_uoff(1, 12, 10, 0), 0x7900014c, "strh w12, [x10]"},
    {str_uoff(3, 12, 22, 8), 0xf90022cc, "str x12, [x22, #0x40]"},
    {ldur(0, 0, 22, -8), 0x385f82c0, "ldurb w0, [x22, #-8]"},
    {ldur(1, 3, 21, -2), 0x785fe2a3, "ldurh w3, [x21, #-2]"},
    {ldur(2, 12, 20, -256), 0xb850028c, "ldur w12, [x20, #-256]"},
    {ldur(3, 0, 22, 255), 0xf84ff2c0, "ldur x0, [x22, #255]"},
    {stur(0, 1, 20, -1), 0x381ff281, "sturb w1, [x20, #-1]"},
    {stur(1, 1, 21, -4), 0x781fc2a1, "sturh w1, [x21, #-4]"},
    {stur(2, 12, 20, -12), 0xb81f428c, "stur w12, [x20, #-12]"},
    {stur(3, 12, 22, -8), 0xf81f82cc, "stur x12, [x22, #-8]"},
    {ldr_literal_x(21, 0x20), 0x58000115, "ldr x21, .+0x20"},
    {ldr_literal_x(20, -8), 0x58ffffd4, "ldr x20, .-0x8"},
    {stp_x_pre(29, 30, kSp, -0x30), 0xa9bd7bfd, "stp x29, x30, [sp, #-0x30]!"},
    {stp_x(19, 20, kSp, 0x10), 0xa90153f3, "stp x19, x20, [sp, #0x10]"},
    {stp_x(21, 22, kSp, 0x20), 0xa9025bf5, "stp x21, x22, [sp, #0x20]"},
    {ldp_x(19, 20, kSp, 0x10), 0xa94153f3, "ldp x19, x20, [sp, #0x10]"},
    {ldp_x(21, 22, kSp, 0x20), 0xa9425bf5, "ldp x21, x22, [sp, #0x20]"},
    {ldp_x_post(29, 30, kSp, 0x30), 0xa8c37bfd, "ldp x29, x30, [sp], #0x30"},
    // Branches.
    {b(8), 0x14000002, "b .+8"},
    {b(-0x100), 0x17ffffc0, "b .-0x100"},
    {b_cond(GT, 8), 0x5400004c, "b.gt .+8"},
    {b_cond(NE, -4), 0x54ffffe1, "b.ne .-4"},
    {cbz(10, 8), 0x3400004a, "cbz w10, .+8"},
    {cbnz(0, 0x40), 0x35000200, "cbnz w0, .+0x40"},
    {cbz(0, -0x20), 0x34ffff00, "cbz w0, .-0x20"},
    {bl(0x100), 0x94000040, "bl .+0x100"},
    {bl(-8), 0x97fffffe, "bl .-8"},
    {cbz_x(9, 0x1c), 0xb40000e9, "cbz x9, .+0x1c"},
    {cbz_x(0, -8), 0xb4ffffc0, "cbz x0, .-8"},
    {br(10), 0xd61f0140, "br x10"},
    {blr(10), 0xd63f0140, "blr x10"},
    {ret(), 0xd65f03c0, "ret"},
    {kNop, 0xd503201f, "nop"},
    // Cache maintenance.
    {mrs_ctr_el0(0), 0xd53b0020, "mrs x0, ctr_el0"},
    {dc_civac(0), 0xd50b7e20, "dc civac, x0"},
    {ic_ivau(1), 0xd50b7521, "ic ivau, x1"},
    {kDsbIsh, 0xd5033b9f, "dsb ish"},
    {kIsb, 0xd5033fdf, "isb"},
};

// GoogleTest prints plain integers in decimal, where a wrong register or opcode field is hard to
// spot, so the words are compared as text of eight hex digits.
std::string Hex(uint32_t v) {
  std::ostringstream s;
  // The width and fill keep leading zeros: 0x0b010000 becomes 0b010000, not b010000. The width
  // holds for the next output only, which is the value.
  s << std::hex << std::setw(8) << std::setfill('0') << v;
  return s.str();
}

TEST(A64Encoding, EveryFormMatchesTheAssembler) {
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every wrong
  // row, each with its assembly text.
  for (const Golden& g : kGolden) EXPECT_EQ(Hex(g.word), Hex(g.expected)) << g.text;
}

// A placeholder branch keeps its opcode bits when it is pointed elsewhere.
TEST(A64Encoding, RetargetedBranchesKeepTheirKind) {
  // B holds its offset in words in the low 26 bits: 8 / 4 = 2 is added to the opcode 0x14000000.
  EXPECT_EQ(retarget_b(b(0), 8), 0x14000002u);
  // A backward offset must be cut to its 26 bits: -0x100 / 4 = -64 becomes 0x3ffffc0. Uncut, its
  // sign bits would overwrite the opcode above the field.
  EXPECT_EQ(retarget_b(b(0), -0x100), 0x17ffffc0u);
  // Compare and conditional branches keep a 19-bit word offset from bit 5 up: 0x40 / 4 = 16, and
  // 16 << 5 = 0x200. The register number lies below the field, the opcode above it.
  EXPECT_EQ(retarget_imm19(cbnz(0, 0), 0x40), 0x35000200u);
  // With a register other than 0 the low five bits are tested as well: 2 << 5 = 0x40, and w10 adds
  // 0xa, giving 0x4a.
  EXPECT_EQ(retarget_imm19(cbz(10, 0), 8), 0x3400004au);
  // Here the low bits hold the condition, NE = 1, and must survive too. The offset -4 is -1 word,
  // nineteen ones, which shifted by 5 give 0xffffe0; with the condition the word ends in 0xffffe1
  // under the opcode byte 0x54.
  EXPECT_EQ(retarget_imm19(b_cond(NE, 0), -4), 0x54ffffe1u);
}

}  // namespace
