// The full decoder's tables: the committed source is what the generator's
// rules produce, every slot is filled once with numbers the engine knows,
// the 32-bit maps are the 16-bit ones under the word-to-dword substitution,
// and the maps hold the opcodes of the opcode table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "../../tools/gen_full_tables/full_table_print.h"
#include "cpu/core_full.h"
#include "cpu/opcode_table.h"

using namespace full;

namespace {

// The tables are built on the first call and kept for the whole process, so a test that calls this
// again gets the same build back.
const fullgen::FullTables& Rules() {
  static const fullgen::FullTables t = fullgen::BuildFullTables();
  return t;
}

bool SameEntry(const OpCode& a, const OpCode& b) {
  return a.load == b.load && a.op == b.op && a.save == b.save && a.extra == b.extra;
}

// The fields print as decimal numbers even where the surrounding message shows the index in hex.
std::string Show(const OpCode& e) {
  return "{" + std::to_string(e.load) + "," + std::to_string(e.op) + "," + std::to_string(e.save) + "," +
         std::to_string(e.extra) + "}";
}

TEST(FullTables, CommittedSourceIsWhatTheRulesGenerate) {
  const auto& t = Rules();
  // An ASSERT, not an EXPECT: after a failed build the comparisons below would only bury the
  // generator's error under mismatches.
  ASSERT_EQ(t.error, "");
  // The table is four maps of 256 entries in a row: the one-byte and 0F opcodes for 16-bit
  // operands, then the same two for 32-bit operands. Index 0x3ba is therefore 0F BA with a 32-bit
  // operand size.
  for (unsigned i = 0; i < 1024; i++)
    EXPECT_TRUE(SameEntry(OpCodeTable[i], t.map[i].e))
        << "index " << std::hex << i << ": compiled " << Show(OpCodeTable[i]) << ", rules " << Show(t.map[i].e);
  // Groups is flat, with eight entries for each group, so slot 21 is reported as group 2 /5.
  for (unsigned i = 0; i < kGroupCount * 8; i++)
    EXPECT_TRUE(SameEntry(Groups[i], t.groups[i].e)) << "group " << i / 8 << " /" << i % 8;

  std::string error;
  const std::string generated = fullgen::PrintFullTables(t, error);
  EXPECT_EQ(error, "");
  const auto source = std::filesystem::path(VORLEN_SOURCE_DIR) / "src/cpu/core_full_tables.cpp";
  // Binary mode keeps the line endings as they are on disk; the comparison below is byte for byte.
  std::ifstream file(source, std::ios::binary);
  ASSERT_TRUE(file.good());
  std::stringstream committed;
  committed << file.rdbuf();
  // The texts are compared inside EXPECT_TRUE so that a mismatch prints this one message instead
  // of both complete sources.
  EXPECT_TRUE(committed.str() == generated) << "src/cpu/core_full_tables.cpp differs from the generator's output";
}

TEST(FullTables, EverySlotFilledOnceWithKnownKinds) {
  const auto& t = Rules();
  // An opcode map may have slots that no rule fills, so a count of 0 passes here and only a second
  // write fails. A group must have all eight of its slots filled, hence the exact 1 on the next
  // line.
  for (unsigned i = 0; i < 1024; i++) EXPECT_LE(t.map[i].fills, 1) << std::hex << i;
  for (unsigned i = 0; i < kGroupCount * 8; i++) EXPECT_EQ(t.groups[i].fills, 1) << "group slot " << i;
  // Every byte of the one-byte maps is an instruction or a prefix.
  for (unsigned op = 0; op < 256; op++) {
    EXPECT_NE(OpCodeTable[op].load, L_INVALID) << std::hex << op;
    EXPECT_NE(OpCodeTable[0x200 + op].load, L_INVALID) << std::hex << op;
  }

  // Numbers of the format that the engine does not implement.
  const std::set<unsigned> reserved_loads = {1, 15, 23, 24};
  const std::set<unsigned> reserved_forms = {13, 44, 45};
  auto form_ok = [&](unsigned f) { return f <= F_LAST && !reserved_forms.count(f); };
  for (unsigned i = 0; i < 1024; i++) {
    const OpCode& e = OpCodeTable[i];
    SCOPED_TRACE(testing::Message() << "index " << std::hex << i);
    EXPECT_TRUE(e.load <= L_LAST && !reserved_loads.count(e.load));
    EXPECT_LE(e.save, S_LAST);
    // Only with these loads is extra a form number. Other loads use the field differently, for
    // example as a segment or register number, so the form check must not reach them.
    const bool modrm = e.load == L_MODRM || e.load == L_MODRM_PM || e.load == L_POP16_MODRM ||
                       e.load == L_POP32_MODRM || e.load == L_MODRM_486 || e.load == L_MODRM_REG;
    if (modrm) {
      EXPECT_TRUE(form_ok(e.extra));
    }
    // In a group entry op is the number of a group, not an operation. It is checked against the
    // group count, and the operation checks further down are skipped.
    if (fullgen::IsGroupEntry(e)) {
      EXPECT_LT(e.op, kGroupCount);
      continue;
    }
    // String entries number their op in a range of its own, bounded by SK_LAST, so they must leave
    // the loop before the O_ check too.
    if (e.load == L_STRING) {
      EXPECT_LE(e.op, SK_LAST);
      continue;
    }
    // The numbers strictly between O_NEGd and O_XCHGw belong to no operation an entry may name;
    // both ends of the gap are valid.
    EXPECT_TRUE(e.op <= O_LAST && !(e.op > O_NEGd && e.op < O_XCHGw));
    // For the coprocessor operation save is a number from 0 to 7 and not a save kind, which is
    // also why the substitution test carries it over unchanged.
    if (e.op == O_FPU) {
      EXPECT_LT(e.save, 8);
    }
    // Here extra selects one of the six segment registers; in the next check it selects one of the
    // eight general registers.
    if (e.load == L_SEG || e.load == L_PRE_SEG || e.load == L_POPSEGw || e.load == L_POPSEGd) {
      EXPECT_LT(e.extra, 6);
    }
    if (e.load == L_REGw || e.load == L_REGd) {
      EXPECT_LT(e.extra, 8);
    }
  }
  for (unsigned i = 0; i < kGroupCount * 8; i++) {
    EXPECT_TRUE(form_ok(Groups[i].extra)) << "group slot " << i;
    EXPECT_TRUE(Groups[i].op <= O_LAST && !(Groups[i].op > O_NEGd && Groups[i].op < O_XCHGw));
    // A slot with one of these forms would lead on to another group, so this keeps the lookup to a
    // single step.
    EXPECT_FALSE(Groups[i].extra >= F_GRP && Groups[i].extra <= F_GRP_CL) << "group inside a group";
  }
}

// The word-to-dword substitution, written out once more from the rules'
// description, applied to each 16-bit one-byte entry. The opcodes whose
// 32-bit entry is set by hand are listed with the field that differs.
TEST(FullTables, OneByte32BitMapIsTheSubstitutedSixteenBitMap) {
  // A load that is not in the list comes back unchanged, which is how byte operands and prefixes
  // pass through. The other helpers treat their unlisted values the same way.
  auto load = [](uint8_t l) -> uint8_t {
    const std::pair<uint8_t, uint8_t> m[] = {
        {L_Iw, L_Id}, {L_Iwx, L_Idx}, {L_IwIw, L_IdIw}, {L_REGw, L_REGd}, {L_REGwIw, L_REGdId},
        {L_POP16, L_POP32}, {L_PUSHAw, L_PUSHAd}, {L_POPAw, L_POPAd}, {L_POPSEGw, L_POPSEGd},
        {L_CBW, L_CWDE}, {L_CWD, L_CDQ}, {L_ENTERw, L_ENTERd}, {L_LEAVEw, L_LEAVEd}, {L_RETFw, L_RETFd},
        {L_RETFwIw, L_RETFdIw}, {L_IRETw, L_IRETd}, {L_POP16_MODRM, L_POP32_MODRM}};
    for (auto [w, d] : m)
      if (l == w) return d;
    return l;
  };
  auto save = [](uint8_t s) -> uint8_t {
    const std::pair<uint8_t, uint8_t> m[] = {{S_Ew, S_Ed}, {S_Gw, S_Gd}, {S_EwGw, S_EdGd}, {S_REGw, S_REGd},
                                             {S_PUSHw, S_PUSHd}};
    for (auto [w, d] : m)
      if (s == w) return d;
    return s;
  };
  auto form = [](uint8_t f) -> uint8_t {
    const std::pair<uint8_t, uint8_t> m[] = {{F_Ew, F_Ed}, {F_Gw, F_Gd}, {F_EwGw, F_EdGd}, {F_GwEw, F_GdEd},
                                             {F_EwxIbx, F_EdIbx}, {F_EwxIwx, F_EdId}};
    for (auto [w, d] : m)
      if (f == w) return d;
    return f;
  };
  auto op = [](uint8_t o) -> uint8_t {
    // The arithmetic operations are numbered in triples of byte, word and dword, so remainder 1
    // marks the word form and the next number is its dword form: O_ADDb + 4 becomes O_ADDb + 5.
    // Operations outside this range need the explicit pairs.
    if (o >= O_ADDb && o <= O_CMPd && (o - O_ADDb) % 3 == 1) return uint8_t(o + 1);
    const std::pair<uint8_t, uint8_t> m[] = {
        {O_INCw, O_INCd}, {O_DECw, O_DECd}, {O_TESTw, O_TESTd}, {O_XCHGw, O_XCHGd}, {O_IMULw, O_IMULd},
        {O_BOUNDw, O_BOUNDd}, {O_CALLNw, O_CALLNd}, {O_CALLFw, O_CALLFd}, {O_JMPFw, O_JMPFd},
        {O_MOVmAX, O_MOVmEAX}, {O_MOVAXm, O_MOVEAXm}, {O_INw, O_INd}, {O_OUTw, O_OUTd}};
    for (auto [w, d] : m)
      if (o == w) return d;
    return o;
  };
  auto string_kind = [](uint8_t k) -> uint8_t {
    return (k % 3 == 1) ? uint8_t(k + 1) : k;  // the W kind becomes the D kind
  };
  // Set by hand: {opcode, expected 32-bit entry}.
  const std::pair<unsigned, OpCode> by_hand[] = {
      {0x62, {L_MODRM, O_BOUNDd, S_NONE, F_Gd}},     {0x63, {L_MODRM_PM, O_ARPL, S_Ew, F_EwGw}},
      {0x81, {L_MODRM, 2, S_NONE, F_GRP}},           {0x83, {L_MODRM, 4, S_NONE, F_GRP}},
      {0x8c, {L_MODRM, 0, S_EwMem_EdReg, F_Sreg}},   {0x8d, {L_MODRM, 0, S_Gd, F_Moff}},
      {0x8e, {L_MODRM, 0, S_MOVSEG, F_Ew}},          {0x9c, {L_PUSHF, 0, 0, 1}},
      {0x9d, {L_POPF, 0, 0, 1}},                     {0xc1, {L_MODRM, 7, S_NONE, F_GRP_Ib}},
      {0xc4, {L_MODRM, O_LES, S_LSEGd, F_Mdw}},      {0xc5, {L_MODRM, O_LDS, S_LSEGd, F_Mdw}},
      {0xc7, {L_MODRM, 0, S_Ed, F_Id}},              {0xd1, {L_MODRM, 7, S_NONE, F_GRP_1}},
      {0xd3, {L_MODRM, 7, S_NONE, F_GRP_CL}},        {0xe0, {L_Ibx, O_LOOPNZ, S_JMPd, 0}},
      {0xe1, {L_Ibx, O_LOOPZ, S_JMPd, 0}},           {0xe2, {L_Ibx, O_LOOP, S_JMPd, 0}},
      {0xe3, {L_Ibx, O_JCXZ, S_JMPd, 0}},            {0xe8, {L_Id, O_CALLNd, S_JMPd, 0}},
      {0xe9, {L_Idx, 0, S_JMPd, 0}},                 {0xeb, {L_Ibx, 0, S_JMPd, 0}},
      {0xec, {L_REGw, O_INb, 0, REGI_DX}},           {0xed, {L_REGw, O_INd, 0, REGI_DX}},
      {0xee, {L_REGw, O_OUTb, 0, REGI_DX}},          {0xef, {L_REGw, O_OUTd, 0, REGI_DX}},
      {0xf7, {L_MODRM, 10, S_NONE, F_GRP}},          {0xff, {L_MODRM, 13, S_NONE, F_GRP}},
  };
  for (unsigned code = 0; code < 256; code++) {
    SCOPED_TRACE(testing::Message() << "opcode " << std::hex << code);
    const OpCode w = OpCodeTable[code], d = OpCodeTable[0x200 + code];
    bool hand = false;
    for (const auto& [c, e] : by_hand)
      if (c == code) {
        EXPECT_TRUE(SameEntry(d, e)) << Show(d);
        hand = true;
      }
    // An entry set by hand has already been compared in full, and the general substitution would
    // give a different result for it.
    if (hand) continue;
    if (code >= 0x70 && code <= 0x7f) {  // Jcc rel8 without the 16-bit wrap
      // Only the save kind is new; load, condition and extra must still match the 16-bit entry.
      EXPECT_TRUE(SameEntry(d, OpCode{w.load, w.op, S_JMPd_IF, w.extra})) << Show(d);
      continue;
    }
    OpCode x = w;
    // The meaning of op depends on the entry, so the branch has to be chosen first: a string kind
    // or a group number passed to op() could be mistaken for a word operation.
    if (w.load == L_STRING) {
      x.op = string_kind(w.op);
    } else if (w.op == O_FPU || fullgen::IsGroupEntry(w)) {
      x.save = save(w.save);
      // Undoes the line above for the coprocessor, whose save is a plain number that could
      // coincide with a word save kind.
      if (w.op == O_FPU) x.save = w.save;
    } else {
      x.load = load(w.load);
      x.op = op(w.op);
      x.save = save(w.save);
      // Without this condition a register number in extra could equal a word form and be changed
      // by mistake.
      if (w.load == L_MODRM || w.load == L_MODRM_PM || w.load == L_POP16_MODRM) x.extra = form(w.extra);
    }
    EXPECT_TRUE(SameEntry(d, x)) << "32-bit " << Show(d) << ", substituted " << Show(x);
  }
}

// The full decoder knows the opcodes the opcode table lists, in both
// operand sizes, and groups 6 and 7 take the 32-bit operations in the
// 32-bit map.
TEST(FullTables, MapsHoldTheOpcodesOfTheOpcodeTable) {
  // The check works in both directions: an opcode that is decoded but not listed fails, and so
  // does one that is listed but not decoded.
  for (unsigned i = 0; i < 1024; i++)
    EXPECT_EQ(OpCodeTable[i].load != L_INVALID, opcodes::Listed(i)) << "index " << std::hex << i;
  EXPECT_EQ(OpCodeTable[0x300].op, O_GRP6d);
  EXPECT_EQ(OpCodeTable[0x301].op, O_GRP7d);
  // 0F BA has a different number in each operand size, 15 in the 32-bit map and 14 in the 16-bit
  // one.
  EXPECT_EQ(OpCodeTable[0x3ba].op, 15);
  EXPECT_EQ(OpCodeTable[0x1ba].op, 14);
}

}  // namespace
