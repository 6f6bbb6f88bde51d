// The rules the full decoder's tables are generated from: the one-byte
// and 0Fh maps for 16-bit operand size row by row, the 32-bit maps as
// substitutions on them, the sixteen groups, and the amendments where the
// plain rules would not give what the chip does. BuildFullTables() runs
// them; PrintFullTables() (full_table_print.h) writes the source. The tests
// build the tables again and compare them with the compiled ones.
//
// Which opcodes exist comes from the opcode table (cpu/opcode_table.h):
// a rule for an opcode it does not list is an error, and so is a listed
// opcode that no rule fills; the table's reserved group members become
// #UD members, and its 486 instructions with ModRM take the 486 gate.
#pragma once

#include <array>
#include <cctype>
#include <cstdio>
#include <string>
#include <utility>

#include "cpu/core_full.h"
#include "cpu/cpu.h"
#include "cpu/opcode_table.h"

namespace fullgen {

using namespace full;

// One table position with its listing text. The fill count lets Builder tell a first rule from a
// clash and find positions no rule has reached; an unfilled slot keeps the zero entry.
struct Slot {
  OpCode e{};
  std::string text;  // the instruction, for the listing
  int fills = 0;     // times a rule set this slot
};

struct FullTables {
  // Indexed by operand size and map, then opcode: 000h one-byte 16-bit, 100h 0Fh 16-bit, 200h
  // one-byte 32-bit, 300h 0Fh 32-bit. 0F AF with 32-bit operands is slot 3AFh.
  std::array<Slot, 1024> map;
  // Eight members per group, picked by the reg field of the ModRM byte: group 12 /6 is at 12 * 8 +
  // 6 = 102.
  std::array<Slot, kGroupCount * 8> groups;
  // Building goes on after a conflict and the tables are returned all the same, so a caller has to
  // look here before using them.
  std::string error;  // first rule conflict, empty when none
};

// ------------------------------------------------------------ row helpers
class Builder {
public:
  // Keeps a reference and writes straight into t, which must outlive the builder.
  explicit Builder(FullTables& t) : t_(t) {}

  // A first fill; a second fill of the same slot is a rule conflict.
  void Set(unsigned index, OpCode e, std::string text) {
    Slot& s = t_.map[index];
    // The tests only record the first error; the entry is written in either case, so the last rule
    // wins in the slot.
    if (s.fills && t_.error.empty()) t_.error = "slot " + Hex(index) + " filled twice";
    if (!opcodes::Listed(index) && t_.error.empty()) t_.error = "slot " + Hex(index) + " is not in the opcode table";
    s.e = e;
    s.text = std::move(text);
    s.fills++;
  }
  void Group(unsigned group, unsigned reg, uint8_t op, uint8_t save, uint8_t form, std::string text) {
    Slot& s = t_.groups[group * 8 + reg];
    if (s.fills && t_.error.empty()) t_.error = "group " + std::to_string(group) + " filled twice";
    // The load byte stays 0 because the opcode that names the group has the load kind in its own
    // map entry.
    s.e = OpCode{0, op, save, form};
    s.text = std::move(text);
    s.fills++;
  }
  // Changes a slot that a rule has filled already.
  void Amend(unsigned index, OpCode e, std::string text) {
    // Leaves fills alone, so a slot may be amended many times and still counts as filled once.
    Slot& s = t_.map[index];
    if (!s.fills && t_.error.empty()) t_.error = "slot " + Hex(index) + " amended before it was filled";
    s.e = e;
    s.text = std::move(text);
  }
  // Returns a copy. A change to it reaches the table only when it is handed back through Amend.
  OpCode Get(unsigned index) const { return t_.map[index].e; }
  bool Filled(unsigned index) const { return t_.map[index].fills > 0; }
  // Refers to the text inside the slot. Set and Amend take their text by value, so passing this
  // back for the same slot copies it before the slot is overwritten.
  const std::string& Text(unsigned index) const { return t_.map[index].text; }

  static std::string Hex(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03X", v);
    return buf;
  }

private:
  FullTables& t_;
};

// Fields left out are zero. What op, save and extra mean depends on load: op may be an operation,
// a string kind or a group number, and extra a form, a register number or a constant.
constexpr OpCode E(uint8_t load, uint8_t op = 0, uint8_t save = 0, uint8_t extra = 0) {
  return OpCode{load, op, save, extra};
}

// In x86 register number order, so the low three opcode bits index it: 43h is INC BX, as 43h - 40h
// = 3.
inline const char* const kReg16[8] = {"AX", "CX", "DX", "BX", "SP", "BP", "SI", "DI"};
inline const char* const kReg8[8] = {"AL", "CL", "DL", "BL", "AH", "CH", "DH", "BH"};
// The index is also stored as the extra byte of the segment entries, so this order has to match
// the segment numbers the decoder uses.
inline const char* const kSeg[6] = {"ES", "CS", "SS", "DS", "FS", "GS"};
// In condition code order, the low four opcode bits: 75h gives condition 5, NZ, and the operation
// O_COND + 5.
inline const char* const kCond[16] = {"O", "NO", "B", "NB", "Z", "NZ", "BE", "NBE",
                                      "S", "NS", "P", "NP", "L", "NL", "LE", "NLE"};
// This order serves three numberings at once: the opcode rows eight apart, the reg field of the
// immediate groups, and the runs of operation kinds.
inline const char* const kAlu[8] = {"ADD", "OR", "ADC", "SBB", "AND", "SUB", "XOR", "CMP"};

// ------------------------------------------------ one-byte map, 16-bit
inline void OneByte16(Builder& b) {
  for (unsigned a = 0; a < 8; a++) {
    // Counts on the kinds running byte, word, double word for each name of kAlu, from 1 on. SUB is
    // a = 5: its row starts at 28h, k is 16 for bytes and k + 1 = 17 for words.
    const uint8_t k = uint8_t(3 * a + 1);  // byte kind of the operation
    const bool cmp = a == 7;               // CMP keeps no result
    const std::string n = kAlu[a];
    b.Set(8 * a + 0, E(L_MODRM, k, cmp ? S_NONE : S_Eb, F_EbGb), n + " Eb,Gb");
    b.Set(8 * a + 1, E(L_MODRM, k + 1, cmp ? S_NONE : S_Ew, F_EwGw), n + " Ew,Gw");
    b.Set(8 * a + 2, E(L_MODRM, k, cmp ? S_NONE : S_Gb, F_GbEb), n + " Gb,Eb");
    b.Set(8 * a + 3, E(L_MODRM, k + 1, cmp ? S_NONE : S_Gw, F_GwEw), n + " Gw,Ew");
    b.Set(8 * a + 4, E(L_REGbIb, k, cmp ? S_NONE : S_REGb, 0), n + " AL,Ib");
    b.Set(8 * a + 5, E(L_REGwIw, k + 1, cmp ? S_NONE : S_REGw, 0), n + " AX,Iw");
  }
  const unsigned push_seg[4] = {0x06, 0x0e, 0x16, 0x1e};
  for (unsigned s = 0; s < 4; s++) b.Set(push_seg[s], E(L_SEG, 0, S_PUSHw, s), std::string("PUSH ") + kSeg[s]);
  // These three do not follow the pushes in a loop, because there is no pop of CS: 0Fh, its place
  // in the pattern, leads to the second map.
  b.Set(0x07, E(L_POPSEGw, 0, 0, es), "POP ES");
  b.Set(0x17, E(L_POPSEGw, 0, 0, ss), "POP SS");
  b.Set(0x1f, E(L_POPSEGw, 0, 0, ds), "POP DS");
  b.Set(0x0f, E(L_PRE_0F), "0F prefix");
  const unsigned seg_prefix[6] = {0x26, 0x2e, 0x36, 0x3e, 0x64, 0x65};
  for (unsigned s = 0; s < 6; s++) b.Set(seg_prefix[s], E(L_PRE_SEG, 0, 0, s), std::string(kSeg[s]) + ": prefix");
  b.Set(0x27, E(L_DAA), "DAA");
  b.Set(0x2f, E(L_DAS), "DAS");
  b.Set(0x37, E(L_AAA), "AAA");
  b.Set(0x3f, E(L_AAS), "AAS");
  for (unsigned r = 0; r < 8; r++) {
    b.Set(0x40 + r, E(L_REGw, O_INCw, S_REGw, r), std::string("INC ") + kReg16[r]);
    b.Set(0x48 + r, E(L_REGw, O_DECw, S_REGw, r), std::string("DEC ") + kReg16[r]);
    b.Set(0x50 + r, E(L_REGw, 0, S_PUSHw, r), std::string("PUSH ") + kReg16[r]);
    b.Set(0x58 + r, E(L_POP16, 0, S_REGw, r), std::string("POP ") + kReg16[r]);
  }
  b.Set(0x60, E(L_PUSHAw), "PUSHA");
  b.Set(0x61, E(L_POPAw), "POPA");
  b.Set(0x62, E(L_MODRM, O_BOUNDw, 0, F_Gw), "BOUND Gw,Ma");
  // This load kind is for instructions that exist in protected mode only; LAR, LSL and later group
  // 6 use it too.
  b.Set(0x63, E(L_MODRM_PM, O_ARPL, S_Ew, F_EwGw), "ARPL Ew,Gw");
  b.Set(0x66, E(L_PRE_OPSIZE), "operand-size prefix");
  b.Set(0x67, E(L_PRE_ADDRSIZE), "address-size prefix");
  b.Set(0x68, E(L_Iw, 0, S_PUSHw), "PUSH Iw");
  b.Set(0x69, E(L_MODRM, O_IMULw, S_Gw, F_EwxIwx), "IMUL Gw,Ew,Iw");
  b.Set(0x6a, E(L_Ibx, 0, S_PUSHw), "PUSH Ib");
  b.Set(0x6b, E(L_MODRM, O_IMULw, S_Gw, F_EwxIbx), "IMUL Gw,Ew,Ib");
  // For L_STRING the op byte holds a string kind, not an operation. Code that reads op has to test
  // the load kind first, as DwordEntry does.
  b.Set(0x6c, E(L_STRING, SK_INSB), "INSB");
  b.Set(0x6d, E(L_STRING, SK_INSW), "INSW");
  b.Set(0x6e, E(L_STRING, SK_OUTSB), "OUTSB");
  b.Set(0x6f, E(L_STRING, SK_OUTSW), "OUTSW");
  for (unsigned c = 0; c < 16; c++)
    b.Set(0x70 + c, E(L_Ibx, uint8_t(O_COND + c), S_JMPw_IF), std::string("J") + kCond[c] + " rel8");
  // A form from F_GRP to F_GRP_CL marks op as a group number. The reg field then picks the member,
  // which supplies the real operation, save and form. 80h and 82h share group 0.
  b.Set(0x80, E(L_MODRM, 0, 0, F_GRP), "group 0 Eb,Ib");
  b.Set(0x81, E(L_MODRM, 1, 0, F_GRP), "group 1 Ew,Iw");
  b.Set(0x82, E(L_MODRM, 0, 0, F_GRP), "group 0 Eb,Ib");
  b.Set(0x83, E(L_MODRM, 3, 0, F_GRP), "group 3 Ew,Ib");
  b.Set(0x84, E(L_MODRM, O_TESTb, 0, F_EbGb), "TEST Eb,Gb");
  b.Set(0x85, E(L_MODRM, O_TESTw, 0, F_EwGw), "TEST Ew,Gw");
  // No operation is needed for a swap: the operands are loaded as Gb,Eb and stored back in the
  // order Eb,Gb.
  b.Set(0x86, E(L_MODRM, 0, S_EbGb, F_GbEb), "XCHG Eb,Gb");
  b.Set(0x87, E(L_MODRM, 0, S_EwGw, F_GwEw), "XCHG Ew,Gw");
  b.Set(0x88, E(L_MODRM, 0, S_Eb, F_Gb), "MOV Eb,Gb");
  b.Set(0x89, E(L_MODRM, 0, S_Ew, F_Gw), "MOV Ew,Gw");
  b.Set(0x8a, E(L_MODRM, 0, S_Gb, F_Eb), "MOV Gb,Eb");
  b.Set(0x8b, E(L_MODRM, 0, S_Gw, F_Ew), "MOV Gw,Ew");
  b.Set(0x8c, E(L_MODRM, 0, S_Ew, F_Sreg), "MOV Ew,Sreg");
  // F_Moff gives the offset itself as the value, so LEA does not read memory.
  b.Set(0x8d, E(L_MODRM, 0, S_Gw, F_Moff), "LEA Gw,M");
  b.Set(0x8e, E(L_MODRM, 0, S_MOVSEG, F_Ew), "MOV Sreg,Ew");
  b.Set(0x8f, E(L_POP16_MODRM, 0, S_Ew, F_NONE), "POP Ew");
  b.Set(0x90, E(L_NOP), "NOP");
  // Starts at 1 because 90h, which would be XCHG AX,AX, has its own NOP entry above.
  for (unsigned r = 1; r < 8; r++)
    b.Set(0x90 + r, E(L_REGw, O_XCHGw, S_REGw, r), std::string("XCHG AX,") + kReg16[r]);
  b.Set(0x98, E(L_CBW), "CBW");
  b.Set(0x99, E(L_CWD), "CWD");
  b.Set(0x9a, E(L_IwIw, O_CALLFw), "CALL Ap");
  b.Set(0x9b, E(L_WAIT), "WAIT");
  b.Set(0x9c, E(L_PUSHF), "PUSHF");
  b.Set(0x9d, E(L_POPF), "POPF");
  b.Set(0x9e, E(L_SAHF), "SAHF");
  b.Set(0x9f, E(L_LAHF), "LAHF");
  b.Set(0xa0, E(L_MOFFS, O_MOVALm), "MOV AL,Ob");
  b.Set(0xa1, E(L_MOFFS, O_MOVAXm), "MOV AX,Ow");
  b.Set(0xa2, E(L_MOFFS, O_MOVmAL), "MOV Ob,AL");
  b.Set(0xa3, E(L_MOFFS, O_MOVmAX), "MOV Ow,AX");
  b.Set(0xa4, E(L_STRING, SK_MOVSB), "MOVSB");
  b.Set(0xa5, E(L_STRING, SK_MOVSW), "MOVSW");
  b.Set(0xa6, E(L_STRING, SK_CMPSB), "CMPSB");
  b.Set(0xa7, E(L_STRING, SK_CMPSW), "CMPSW");
  b.Set(0xa8, E(L_REGbIb, O_TESTb), "TEST AL,Ib");
  b.Set(0xa9, E(L_REGwIw, O_TESTw), "TEST AX,Iw");
  b.Set(0xaa, E(L_STRING, SK_STOSB), "STOSB");
  b.Set(0xab, E(L_STRING, SK_STOSW), "STOSW");
  b.Set(0xac, E(L_STRING, SK_LODSB), "LODSB");
  b.Set(0xad, E(L_STRING, SK_LODSW), "LODSW");
  b.Set(0xae, E(L_STRING, SK_SCASB), "SCASB");
  b.Set(0xaf, E(L_STRING, SK_SCASW), "SCASW");
  for (unsigned r = 0; r < 8; r++) {
    b.Set(0xb0 + r, E(L_Ib, 0, S_REGb, r), std::string("MOV ") + kReg8[r] + ",Ib");
    b.Set(0xb8 + r, E(L_Iw, 0, S_REGw, r), std::string("MOV ") + kReg16[r] + ",Iw");
  }
  b.Set(0xc0, E(L_MODRM, 5, 0, F_GRP_Ib), "group 5 Eb,Ib");
  b.Set(0xc1, E(L_MODRM, 6, 0, F_GRP_Ib), "group 6 Ew,Ib");
  b.Set(0xc2, E(L_POP16, 0, S_RETN_Iw), "RET Iw");
  // A near return is a pop whose value is saved to the instruction pointer, so it needs no
  // operation.
  b.Set(0xc3, E(L_POP16, 0, S_EIP), "RET");
  b.Set(0xc4, E(L_MODRM, O_LES, S_LSEGw, F_Mww), "LES Gw,Mp");
  b.Set(0xc5, E(L_MODRM, O_LDS, S_LSEGw, F_Mww), "LDS Gw,Mp");
  b.Set(0xc6, E(L_MODRM, 0, S_Eb, F_Ib), "MOV Eb,Ib");
  b.Set(0xc7, E(L_MODRM, 0, S_Ew, F_Iw), "MOV Ew,Iw");
  b.Set(0xc8, E(L_ENTERw), "ENTER Iw,Ib");
  b.Set(0xc9, E(L_LEAVEw), "LEAVE");
  b.Set(0xca, E(L_RETFwIw), "RETF Iw");
  b.Set(0xcb, E(L_RETFw), "RETF");
  // The interrupt number comes from the extra byte here, while INT Ib below reads it from the
  // code.
  b.Set(0xcc, E(L_CONST, O_INT, 0, 3), "INT3");
  b.Set(0xcd, E(L_Ib, O_INT), "INT Ib");
  b.Set(0xce, E(L_INTO, O_INT), "INTO");
  b.Set(0xcf, E(L_IRETw), "IRET");
  b.Set(0xd0, E(L_MODRM, 5, 0, F_GRP_1), "group 5 Eb,1");
  b.Set(0xd1, E(L_MODRM, 6, 0, F_GRP_1), "group 6 Ew,1");
  b.Set(0xd2, E(L_MODRM, 5, 0, F_GRP_CL), "group 5 Eb,CL");
  b.Set(0xd3, E(L_MODRM, 6, 0, F_GRP_CL), "group 6 Ew,CL");
  b.Set(0xd4, E(L_Ib, O_AAM), "AAM Ib");
  b.Set(0xd5, E(L_Ib, O_AAD), "AAD Ib");
  b.Set(0xd6, E(L_SALC), "SALC");
  b.Set(0xd7, E(L_XLAT), "XLAT");
  // The save byte carries the escape number 0 to 7 and not a save kind: DBh stores 3. DwordEntry
  // and the printer both treat O_FPU apart for this reason.
  for (unsigned n = 0; n < 8; n++) b.Set(0xd8 + n, E(L_MODRM, O_FPU, n, F_NONE), "x87 escape " + std::to_string(n));
  b.Set(0xe0, E(L_Ibx, O_LOOPNZ, S_JMPw), "LOOPNZ rel8");
  b.Set(0xe1, E(L_Ibx, O_LOOPZ, S_JMPw), "LOOPZ rel8");
  b.Set(0xe2, E(L_Ibx, O_LOOP, S_JMPw), "LOOP rel8");
  b.Set(0xe3, E(L_Ibx, O_JCXZ, S_JMPw), "JCXZ rel8");
  b.Set(0xe4, E(L_Ib, O_INb), "IN AL,Ib");
  b.Set(0xe5, E(L_Ib, O_INw), "IN AX,Ib");
  b.Set(0xe6, E(L_Ib, O_OUTb), "OUT Ib,AL");
  b.Set(0xe7, E(L_Ib, O_OUTw), "OUT Ib,AX");
  b.Set(0xe8, E(L_Iw, O_CALLNw, S_JMPw), "CALL rel16");
  b.Set(0xe9, E(L_Iwx, 0, S_JMPw), "JMP rel16");
  b.Set(0xea, E(L_IwIw, O_JMPFw), "JMP Ap");
  b.Set(0xeb, E(L_Ibx, 0, S_JMPw), "JMP rel8");
  // The loaded register is the port, not the data, so even the byte forms load the 16-bit DX.
  b.Set(0xec, E(L_REGw, O_INb, 0, REGI_DX), "IN AL,DX");
  b.Set(0xed, E(L_REGw, O_INw, 0, REGI_DX), "IN AX,DX");
  b.Set(0xee, E(L_REGw, O_OUTb, 0, REGI_DX), "OUT DX,AL");
  b.Set(0xef, E(L_REGw, O_OUTw, 0, REGI_DX), "OUT DX,AX");
  b.Set(0xf0, E(L_LOCK), "LOCK");
  b.Set(0xf1, E(L_ICEBP), "ICEBP");
  b.Set(0xf2, E(L_PRE_REPNZ), "REPNZ prefix");
  b.Set(0xf3, E(L_PRE_REPZ), "REPZ prefix");
  b.Set(0xf4, E(L_HLT), "HLT");
  b.Set(0xf5, E(L_CMC), "CMC");
  b.Set(0xf6, E(L_MODRM, 8, 0, F_GRP), "group 8 Eb");
  b.Set(0xf7, E(L_MODRM, 9, 0, F_GRP), "group 9 Ew");
  b.Set(0xf8, E(L_CLC), "CLC");
  b.Set(0xf9, E(L_STC), "STC");
  b.Set(0xfa, E(L_CLI), "CLI");
  b.Set(0xfb, E(L_STI), "STI");
  b.Set(0xfc, E(L_CLD), "CLD");
  b.Set(0xfd, E(L_STD), "STD");
  b.Set(0xfe, E(L_MODRM, 11, 0, F_GRP), "group 11 Eb");
  b.Set(0xff, E(L_MODRM, 12, 0, F_GRP), "group 12 Ew");
}

// ----------------------------------------------------- 0Fh map, 16-bit
inline void TwoByte16(Builder& b) {
  // Slots of this map are 100h plus the second opcode byte. Rules for INVD, WBINVD and CMPXCHG are
  // not here; ChipAmendments and TwoByte32 add them.
  const unsigned m = 0x100;
  // Groups 6 and 7 of the 0Fh map are ordinary operations that sort out the reg field themselves.
  // They have nothing to do with groups 6 and 7 of the groups table, which hold shifts.
  b.Set(m + 0x00, E(L_MODRM, O_GRP6w, S_Ew, F_Ew), "group 6");
  b.Set(m + 0x01, E(L_MODRM, O_GRP7w, S_Ew, F_Ew), "group 7");
  b.Set(m + 0x02, E(L_MODRM_PM, O_LAR, S_Gw, F_EwGw), "LAR Gw,Ew");
  b.Set(m + 0x03, E(L_MODRM_PM, O_LSL, S_Gw, F_EwGw), "LSL Gw,Ew");
  b.Set(m + 0x06, E(L_CLTS), "CLTS");
  // The special register moves use double-word kinds already here, since they move 32 bits with
  // either operand size. TwoByte32 can therefore take them over unchanged.
  b.Set(m + 0x20, E(L_MODRM, O_MOVrCR, S_Ed, F_NONE), "MOV Rd,CRn");
  b.Set(m + 0x21, E(L_MODRM, O_MOVrDR, S_Ed, F_NONE), "MOV Rd,DRn");
  b.Set(m + 0x22, E(L_MODRM, O_MOVCRr, 0, F_Ed), "MOV CRn,Rd");
  b.Set(m + 0x23, E(L_MODRM, O_MOVDRr, 0, F_Ed), "MOV DRn,Rd");
  b.Set(m + 0x24, E(L_MODRM, O_MOVrTR, S_Ed, F_NONE), "MOV Rd,TRn");
  b.Set(m + 0x26, E(L_MODRM, O_MOVTRr, 0, F_Ed), "MOV TRn,Rd");
  b.Set(m + 0x31, E(L_RDTSC), "RDTSC");
  for (unsigned c = 0; c < 16; c++) {
    b.Set(m + 0x80 + c, E(L_Iwx, uint8_t(O_COND + c), S_JMPw_IF), std::string("J") + kCond[c] + " rel16");
    b.Set(m + 0x90 + c, E(L_MODRM, uint8_t(O_COND + c), S_COND_Eb, F_NONE), std::string("SET") + kCond[c] + " Eb");
  }
  b.Set(m + 0xa0, E(L_SEG, 0, S_PUSHw, fs), "PUSH FS");
  b.Set(m + 0xa1, E(L_POPSEGw, 0, 0, fs), "POP FS");
  b.Set(m + 0xa2, E(L_CPUID), "CPUID");
  b.Set(m + 0xa3, E(L_MODRM, O_BTw, S_Ew, F_EwGw_BT), "BT Ew,Gw");
  b.Set(m + 0xa4, E(L_MODRM, O_SHLDw, S_Ew, F_EwGwIb), "SHLD Ew,Gw,Ib");
  b.Set(m + 0xa5, E(L_MODRM, O_SHLDw, S_Ew, F_EwGwCL), "SHLD Ew,Gw,CL");
  b.Set(m + 0xa8, E(L_SEG, 0, S_PUSHw, gs), "PUSH GS");
  b.Set(m + 0xa9, E(L_POPSEGw, 0, 0, gs), "POP GS");
  b.Set(m + 0xab, E(L_MODRM, O_BTSw, S_Ew, F_EwGw_BT), "BTS Ew,Gw");
  b.Set(m + 0xac, E(L_MODRM, O_SHRDw, S_Ew, F_EwGwIb), "SHRD Ew,Gw,Ib");
  b.Set(m + 0xad, E(L_MODRM, O_SHRDw, S_Ew, F_EwGwCL), "SHRD Ew,Gw,CL");
  b.Set(m + 0xaf, E(L_MODRM, O_IMULw, S_Gw, F_EwxGwx), "IMUL Gw,Ew");
  b.Set(m + 0xb2, E(L_MODRM, O_LSS, S_LSEGw, F_Mww), "LSS Gw,Mp");
  b.Set(m + 0xb3, E(L_MODRM, O_BTRw, S_Ew, F_EwGw_BT), "BTR Ew,Gw");
  b.Set(m + 0xb4, E(L_MODRM, O_LFS, S_LSEGw, F_Mww), "LFS Gw,Mp");
  b.Set(m + 0xb5, E(L_MODRM, O_LGS, S_LSEGw, F_Mww), "LGS Gw,Mp");
  // The extension is done by the load form: F_Eb and F_Ew widen with zeros for MOVZX, F_Ebx and
  // F_Ewx with the sign for MOVSX. No operation is involved.
  b.Set(m + 0xb6, E(L_MODRM, 0, S_Gw, F_Eb), "MOVZX Gw,Eb");
  b.Set(m + 0xb7, E(L_MODRM, 0, S_Gw, F_Ew), "MOVZX Gw,Ew");
  b.Set(m + 0xba, E(L_MODRM, 14, 0, F_GRP), "group 14 Ew,Ib");
  b.Set(m + 0xbb, E(L_MODRM, O_BTCw, S_Ew, F_EwGw_BT), "BTC Ew,Gw");
  b.Set(m + 0xbc, E(L_MODRM, O_BSFw, S_Gw, F_Ew), "BSF Gw,Ew");
  b.Set(m + 0xbd, E(L_MODRM, O_BSRw, S_Gw, F_Ew), "BSR Gw,Ew");
  b.Set(m + 0xbe, E(L_MODRM, 0, S_Gw, F_Ebx), "MOVSX Gw,Eb");
  b.Set(m + 0xbf, E(L_MODRM, 0, S_Gw, F_Ewx), "MOVSX Gw,Ew");
  // Loading Gb,Eb and saving Eb,Gb makes the exchange: the sum goes to Eb and the old Eb value to
  // Gb.
  b.Set(m + 0xc0, E(L_MODRM, O_ADDb, S_EbGb, F_GbEb), "XADD Eb,Gb");
  b.Set(m + 0xc1, E(L_MODRM, O_ADDw, S_EwGw, F_GwEw), "XADD Ew,Gw");
  for (unsigned r = 0; r < 8; r++)
    b.Set(m + 0xc8 + r, E(L_REGw, O_BSWAPw, S_REGw, r), std::string("BSWAP ") + kReg16[r]);
}

// ------------------------------------------------------------- groups
inline void GroupMembers(Builder& b) {
  // Groups 0 to 4 are the eight operations of kAlu with an immediate. Groups 3 and 4 take a byte
  // immediate for a word or double word. For SUB, reg 5, k is 16, so the kinds are 16, 17 and 18
  // for byte, word and double word.
  for (unsigned reg = 0; reg < 8; reg++) {
    const uint8_t k = uint8_t(3 * reg + 1);
    const bool cmp = reg == 7;
    const std::string n = kAlu[reg];
    b.Group(0, reg, k, cmp ? S_NONE : S_Eb, F_EbIb, n + " Eb,Ib");
    b.Group(1, reg, k + 1, cmp ? S_NONE : S_Ew, F_EwIw, n + " Ew,Iw");
    b.Group(2, reg, k + 2, cmp ? S_NONE : S_Ed, F_EdId, n + " Ed,Id");
    b.Group(3, reg, k + 1, cmp ? S_NONE : S_Ew, F_EwIbx, n + " Ew,Ib");
    b.Group(4, reg, k + 2, cmp ? S_NONE : S_Ed, F_EdIbx, n + " Ed,Ib");
  }
  // Group 2 shifts by reg: ROL ROR RCL RCR SHL SHR SAL(=SHL) SAR.
  const uint8_t shift[8] = {O_ROLb, O_RORb, O_RCLb, O_RCRb, O_SHLb, O_SHRb, O_SHLb, O_SARb};
  const char* const shift_name[8] = {"ROL", "ROR", "RCL", "RCR", "SHL", "SHR", "SAL", "SAR"};
  // A member names only the operand to shift. The count comes from the opcode's own entry, through
  // F_GRP_Ib, F_GRP_1 or F_GRP_CL, so C1h, D1h and D3h can share one group. The word and
  // double-word kinds must follow the byte kind directly.
  for (unsigned reg = 0; reg < 8; reg++) {
    const std::string n = shift_name[reg];
    b.Group(5, reg, shift[reg], S_Eb, F_Eb, n + " Eb");
    b.Group(6, reg, shift[reg] + 1, S_Ew, F_Ew, n + " Ew");
    b.Group(7, reg, shift[reg] + 2, S_Ed, F_Ed, n + " Ed");
  }
  // One row of what differs between the byte, word and double-word versions of the group with
  // TEST, NOT, NEG and the multiplications and divisions. form_imm is for TEST, the one operation
  // here that has an immediate.
  struct Width {
    unsigned group;
    uint8_t test, neg, mul, save, form, form_imm;
    const char *e, *i;
  };
  const Width widths[3] = {{8, O_TESTb, O_NEGb, O_MULb, S_Eb, F_Eb, F_EbIb, "Eb", "Ib"},
                           {9, O_TESTw, O_NEGw, O_MULw, S_Ew, F_Ew, F_EwIw, "Ew", "Iw"},
                           {10, O_TESTd, O_NEGd, O_MULd, S_Ed, F_Ed, F_EdId, "Ed", "Id"}};
  for (unsigned w = 0; w < 3; w++) {
    const Width& x = widths[w];
    const std::string e = x.e;
    // Members 0 and 1 are both TEST. The immediate is fetched through the member's form, because
    // the opcode itself has none for the other six members.
    b.Group(x.group, 0, x.test, 0, x.form_imm, "TEST " + e + "," + x.i);
    b.Group(x.group, 1, x.test, 0, x.form_imm, "TEST " + e + "," + x.i);
    b.Group(x.group, 2, O_NOT, x.save, x.form, "NOT " + e);
    b.Group(x.group, 3, x.neg, x.save, x.form, "NEG " + e);
    // No save kind for this and the next three: their results go to fixed registers, not to the
    // operand. The steps of 3 rely on MUL, IMUL, DIV and IDIV each having three widths in a row,
    // so O_MULw + 6 is the word DIV.
    b.Group(x.group, 4, x.mul, 0, x.form, "MUL " + e);
    b.Group(x.group, 5, uint8_t(x.mul + 3), 0, x.form, "IMUL " + e);
    b.Group(x.group, 6, uint8_t(x.mul + 6), 0, x.form, "DIV " + e);
    b.Group(x.group, 7, uint8_t(x.mul + 9), 0, x.form, "IDIV " + e);
  }
  b.Group(11, 0, O_INCb, S_Eb, F_Eb, "INC Eb");
  b.Group(11, 1, O_DECb, S_Eb, F_Eb, "DEC Eb");
  // These members are filled with zeros to begin with; FromOpcodeTable puts O_UD into those that
  // the opcode table does not list.
  for (unsigned reg = 2; reg < 7; reg++) b.Group(11, reg, 0, 0, 0, "reserved, #UD");
  // Reached by FEh with reg 7: in the bytes FE 38 01 00 the ModRM byte 38h has reg 7, and the word
  // after it is callback number 1. ChipAmendments replaces the form.
  b.Group(11, 7, O_CALLBACK, 0, F_Iw, "callback Iw");
  b.Group(12, 0, O_INCw, S_Ew, F_Ew, "INC Ew");
  b.Group(12, 1, O_DECw, S_Ew, F_Ew, "DEC Ew");
  // The operand is the target address. The operation does the call's own work and the save kind
  // then stores the target; JMP at /4 is the same without an operation.
  b.Group(12, 2, O_CALLNw, S_EIP, F_Ew, "CALL Ew");
  b.Group(12, 3, O_CALLFw, 0, F_Mww, "CALL Mp");
  b.Group(12, 4, 0, S_EIP, F_Ew, "JMP Ew");
  b.Group(12, 5, O_JMPFw, 0, F_Mww, "JMP Mp");
  b.Group(12, 6, 0, S_PUSHw, F_Ew, "PUSH Ew");
  b.Group(12, 7, 0, 0, 0, "reserved, #UD");
  // Group 13 repeats group 12 with double-word kinds. OneByte32 sends FFh here.
  b.Group(13, 0, O_INCd, S_Ed, F_Ed, "INC Ed");
  b.Group(13, 1, O_DECd, S_Ed, F_Ed, "DEC Ed");
  b.Group(13, 2, O_CALLNd, S_EIP, F_Ed, "CALL Ed");
  b.Group(13, 3, O_CALLFd, 0, F_Mdw, "CALL Mp");
  b.Group(13, 4, 0, S_EIP, F_Ed, "JMP Ed");
  b.Group(13, 5, O_JMPFd, 0, F_Mdw, "JMP Mp");
  b.Group(13, 6, 0, S_PUSHd, F_Ed, "PUSH Ed");
  b.Group(13, 7, 0, 0, 0, "reserved, #UD");
  const char* const bt_name[4] = {"BT", "BTS", "BTR", "BTC"};
  // Members 4 to 7 are the bit tests in the order BT, BTS, BTR, BTC, and the operation kinds must
  // run in that order too: /6 is reg 2 here, so O_BTw + 2.
  for (unsigned reg = 0; reg < 4; reg++) {
    b.Group(14, reg, 0, 0, 0, "reserved, #UD");
    b.Group(15, reg, 0, 0, 0, "reserved, #UD");
    b.Group(14, reg + 4, uint8_t(O_BTw + reg), S_Ew, F_EwIb, std::string(bt_name[reg]) + " Ew,Ib");
    b.Group(15, reg + 4, uint8_t(O_BTd + reg), S_Ed, F_EdIb, std::string(bt_name[reg]) + " Ed,Ib");
  }
}

// ---------------------------------------------- the 32-bit substitutions
// One-byte map: each word kind becomes its double-word kind.
inline uint8_t DwordLoad(uint8_t l) {
  // Kinds not named here are kept. That is right for byte loads and prefixes; L_MOFFS has its
  // width in the operation, and L_PUSHF and L_POPF have it in the extra byte, which OneByte32
  // sets.
  switch (l) {
    case L_Iw: return L_Id;
    case L_Iwx: return L_Idx;
    case L_IwIw: return L_IdIw;
    case L_REGw: return L_REGd;
    case L_REGwIw: return L_REGdId;
    case L_POP16: return L_POP32;
    case L_PUSHAw: return L_PUSHAd;
    case L_POPAw: return L_POPAd;
    case L_POPSEGw: return L_POPSEGd;
    case L_CBW: return L_CWDE;
    case L_CWD: return L_CDQ;
    case L_ENTERw: return L_ENTERd;
    case L_LEAVEw: return L_LEAVEd;
    case L_RETFw: return L_RETFd;
    case L_RETFwIw: return L_RETFdIw;
    case L_IRETw: return L_IRETd;
    case L_POP16_MODRM: return L_POP32_MODRM;
    default: return l;
  }
}
// Called for ModRM entries only. The sign-extended word forms become plain double-word ones where
// the immediate fills the operand, as in F_EdId; a byte immediate is still extended. Far pointer
// forms and F_Iw are not covered and are amended by opcode.
inline uint8_t DwordForm(uint8_t f) {
  switch (f) {
    case F_Ew: return F_Ed;
    case F_Gw: return F_Gd;
    case F_EwGw: return F_EdGd;
    case F_GwEw: return F_GdEd;
    case F_EwxIbx: return F_EdIbx;
    case F_EwxIwx: return F_EdId;
    default: return f;
  }
}
// Jump and far pointer saves are not mapped here, so OneByte32 has to amend every opcode that uses
// them.
inline uint8_t DwordSave(uint8_t s) {
  switch (s) {
    case S_Ew: return S_Ed;
    case S_Gw: return S_Gd;
    case S_EwGw: return S_EdGd;
    case S_REGw: return S_REGd;
    case S_PUSHw: return S_PUSHd;
    default: return s;
  }
}
inline uint8_t DwordOp(uint8_t o) {
  // Picks the word kinds of the eight kAlu operations by their place in each run of three. O_SUBw
  // lies 16 above O_ADDb and 16 % 3 is 1, so it moves up to O_SUBd; O_SUBb at 15 gives 0 and
  // stays.
  if (o >= O_ADDw && o <= O_CMPw && (o - O_ADDb) % 3 == 1) return uint8_t(o + 1);
  switch (o) {
    case O_INCw: return O_INCd;
    case O_DECw: return O_DECd;
    case O_TESTw: return O_TESTd;
    case O_XCHGw: return O_XCHGd;
    case O_IMULw: return O_IMULd;
    case O_BOUNDw: return O_BOUNDd;
    case O_CALLNw: return O_CALLNd;
    case O_CALLFw: return O_CALLFd;
    case O_JMPFw: return O_JMPFd;
    // By meaning, not by the next number: the AX store becomes the EAX
    // store and the AX load the EAX load.
    case O_MOVmAX: return O_MOVmEAX;
    case O_MOVAXm: return O_MOVEAXm;
    case O_INw: return O_INd;
    case O_OUTw: return O_OUTd;
    default: return o;
  }
}
// Byte kinds pass through, since the operand size does not change them.
inline uint8_t DwordString(uint8_t k) {
  switch (k) {
    case SK_OUTSW: return SK_OUTSD;
    case SK_INSW: return SK_INSD;
    case SK_MOVSW: return SK_MOVSD;
    case SK_LODSW: return SK_LODSD;
    case SK_STOSW: return SK_STOSD;
    case SK_SCASW: return SK_SCASD;
    case SK_CMPSW: return SK_CMPSD;
    default: return k;
  }
}

// Whether the entry's operation byte names a group rather than an operation.
constexpr bool IsGroupEntry(const OpCode& e) {
  // The load test is needed because extra is a plain number for other loads and could equal a
  // group form. The range holds only while the four group forms are numbered in a row.
  return (e.load == L_MODRM) && e.extra >= F_GRP && e.extra <= F_GRP_CL;
}

// Derives a 32-bit entry from a 16-bit one. The special cases come first because their op or save
// byte is not an operation or a save kind, and a mapping by number could change it wrongly.
inline OpCode DwordEntry(OpCode e) {
  if (e.load == L_STRING) return E(L_STRING, DwordString(e.op));
  if (e.op == O_FPU) return e;  // the save byte is the escape number
  OpCode d = e;
  d.load = DwordLoad(e.load);
  d.save = DwordSave(e.save);
  if (IsGroupEntry(e)) return d;  // group numbers are set per opcode below
  d.op = DwordOp(e.op);
  const bool modrm = e.load == L_MODRM || e.load == L_MODRM_PM || e.load == L_POP16_MODRM;
  // Elsewhere extra is a register, segment or constant and must not be mapped: INC BX keeps its 3
  // when L_REGw becomes L_REGd.
  if (modrm) d.extra = DwordForm(e.extra);
  return d;
}

// The listing text of a derived 32-bit entry.
inline std::string DwordText(const std::string& t) {
  // Matched against whole words only. The scan goes on after a hit, so no replacement may itself
  // be the left side of a later pair, or the word would be changed twice.
  static const std::pair<const char*, const char*> kWords[] = {
      {"Ew", "Ed"}, {"Gw", "Gd"}, {"Iw", "Id"}, {"Ow", "Od"}, {"AX", "EAX"}, {"CX", "ECX"},
      {"DX", "EDX"}, {"BX", "EBX"}, {"SP", "ESP"}, {"BP", "EBP"}, {"SI", "ESI"}, {"DI", "EDI"},
      {"CBW", "CWDE"}, {"CWD", "CDQ"}, {"PUSHA", "PUSHAD"}, {"POPA", "POPAD"}, {"IRET", "IRETD"},
      {"INSW", "INSD"}, {"OUTSW", "OUTSD"}, {"MOVSW", "MOVSD"}, {"CMPSW", "CMPSD"},
      {"STOSW", "STOSD"}, {"LODSW", "LODSD"}, {"SCASW", "SCASD"}, {"rel16", "rel32"}};
  std::string out;
  size_t i = 0;
  while (i < t.size()) {
    size_t j = i;
    while (j < t.size() && std::isalnum(static_cast<unsigned char>(t[j]))) j++;
    // Anything that is not a letter or digit is copied singly, which keeps commas and blanks:
    // "XCHG AX,BX" becomes "XCHG EAX,EBX".
    if (j == i) {
      out += t[i++];
      continue;
    }
    std::string word = t.substr(i, j - i);
    for (const auto& [from, to] : kWords)
      if (word == from) word = to;
    out += word;
    i = j;
  }
  return out;
}

inline void OneByte32(Builder& b) {
  // Needs the full 16-bit map: OneByte16 fills all 256 slots, so there is no test for gaps. Slot
  // 001h, ADD Ew,Gw with kind 2, becomes 201h, ADD Ed,Gd with kind 3, S_Ed and F_EdGd.
  for (unsigned op = 0; op < 256; op++) b.Set(0x200 + op, DwordEntry(b.Get(op)), DwordText(b.Text(op)));
  auto amend = [&](unsigned op, OpCode e, const std::string& text) { b.Amend(0x200 + op, e, text); };
  // Changes single fields of the entry derived above and keeps the others, while amend replaces
  // the whole entry. The text has to be given again in both cases.
  auto with = [&](unsigned op, auto change, const std::string& text) {
    OpCode e = b.Get(0x200 + op);
    change(e);
    b.Amend(0x200 + op, e, text);
  };
  amend(0x62, E(L_MODRM, O_BOUNDd, 0, F_Gd), "BOUND Gd,Ma");
  // Near jumps without the 16-bit wrap.
  for (unsigned c = 0; c < 16; c++)
    with(0x70 + c, [](OpCode& e) { e.save = S_JMPd_IF; }, std::string("J") + kCond[c] + " rel8");
  with(0xe0, [](OpCode& e) { e.save = S_JMPd; }, "LOOPNZ rel8");
  with(0xe1, [](OpCode& e) { e.save = S_JMPd; }, "LOOPZ rel8");
  with(0xe2, [](OpCode& e) { e.save = S_JMPd; }, "LOOP rel8");
  with(0xe3, [](OpCode& e) { e.save = S_JMPd; }, "JECXZ rel8");
  with(0xe8, [](OpCode& e) { e.save = S_JMPd; }, "CALL rel32");
  with(0xe9, [](OpCode& e) { e.save = S_JMPd; }, "JMP rel32");
  with(0xeb, [](OpCode& e) { e.save = S_JMPd; }, "JMP rel8");
  // Moves each word group to its double-word twin. Opcodes with byte operands, such as 80h, C0h
  // and F6h, keep their group in both operand sizes.
  with(0x81, [](OpCode& e) { e.op = 2; }, "group 2 Ed,Id");
  with(0x83, [](OpCode& e) { e.op = 4; }, "group 4 Ed,Ib");
  with(0xc1, [](OpCode& e) { e.op = 7; }, "group 7 Ed,Ib");
  with(0xd1, [](OpCode& e) { e.op = 7; }, "group 7 Ed,1");
  with(0xd3, [](OpCode& e) { e.op = 7; }, "group 7 Ed,CL");
  with(0xf7, [](OpCode& e) { e.op = 10; }, "group 10 Ed");
  with(0xff, [](OpCode& e) { e.op = 13; }, "group 13 Ed");
  // A segment register is stored as a word in memory, but a register destination is written as 32
  // bits.
  with(0x8c, [](OpCode& e) { e.save = S_EwMem_EdReg; }, "MOV Ed/Mw,Sreg");
  with(0x8d, [](OpCode& e) { e.save = S_Gd; }, "LEA Gd,M");
  // Undoes the mapping to F_Ed: a selector is 16 bits, and a wider read from memory would touch
  // two bytes too many.
  with(0x8e, [](OpCode& e) { e.extra = F_Ew; }, "MOV Sreg,Ew");
  // The load kind is the same for both sizes, and extra = 1 selects the 32-bit one.
  with(0x9c, [](OpCode& e) { e.extra = 1; }, "PUSHFD");
  with(0x9d, [](OpCode& e) { e.extra = 1; }, "POPFD");
  // The pointer in memory is now a 32-bit offset and a 16-bit selector; neither the form nor the
  // save kind is in the mapping functions.
  with(0xc4, [](OpCode& e) { e.extra = F_Mdw; e.save = S_LSEGd; }, "LES Gd,Mp");
  with(0xc5, [](OpCode& e) { e.extra = F_Mdw; e.save = S_LSEGd; }, "LDS Gd,Mp");
  // DwordForm does not map F_Iw, so the immediate would stay a word while the destination had
  // grown.
  with(0xc7, [](OpCode& e) { e.extra = F_Id; e.save = S_Ed; }, "MOV Ed,Id");
  // Their immediates keep 16 bits.
  with(0xc2, [](OpCode&) {}, "RET Iw");
  // The empty change keeps the derived entry and corrects only the listing, where DwordText has
  // turned Iw into Id.
  with(0xca, [](OpCode&) {}, "RETF Iw");
  with(0xc8, [](OpCode&) {}, "ENTER Iw,Ib");
  // The port of IN and OUT with DX stays the 16-bit DX.
  with(0xec, [](OpCode& e) { e.load = L_REGw; }, "IN AL,DX");
  // DwordLoad had made this L_REGd. Only the port load goes back to a word; the data width is in
  // the operation, O_INd here.
  with(0xed, [](OpCode& e) { e.load = L_REGw; }, "IN EAX,DX");
  with(0xee, [](OpCode& e) { e.load = L_REGw; }, "OUT DX,AL");
  with(0xef, [](OpCode& e) { e.load = L_REGw; }, "OUT DX,EAX");
}

inline void TwoByte32(Builder& b) {
  const unsigned m = 0x100, d = 0x300;
  // Unlike the one-byte map this one has gaps, and setting an empty slot would count it as filled.
  // Entries are copied without DwordEntry, so a word kind stays a word kind unless a line below
  // changes it.
  for (unsigned op = 0; op < 256; op++)
    if (b.Filled(m + op)) b.Set(d + op, b.Get(m + op), b.Text(m + op));
  auto with = [&](unsigned op, auto change, const std::string& text) {
    OpCode e = b.Get(d + op);
    change(e);
    b.Amend(d + op, e, text);
  };
  with(0x00, [](OpCode& e) { e.op = O_GRP6d; }, "group 6");
  with(0x01, [](OpCode& e) { e.op = O_GRP7d; }, "group 7");
  // Widens both operands for now; ChipAmendments then gives LAR and LSL the form with a word
  // source.
  with(0x02, [](OpCode& e) { e.extra = F_EdGd; e.save = S_Gd; }, "LAR Gd,Ew");
  with(0x03, [](OpCode& e) { e.extra = F_EdGd; e.save = S_Gd; }, "LSL Gd,Ew");
  for (unsigned c = 0; c < 16; c++)
    with(0x80 + c, [](OpCode& e) { e.load = L_Idx; e.save = S_JMPd_IF; }, std::string("J") + kCond[c] + " rel32");
  // L_SEG has no width of its own, so the save kind alone decides how much is pushed.
  with(0xa0, [](OpCode& e) { e.save = S_PUSHd; }, "PUSH FS");
  with(0xa8, [](OpCode& e) { e.save = S_PUSHd; }, "PUSH GS");
  with(0xa1, [](OpCode& e) { e.load = L_POPSEGd; }, "POP FS");
  with(0xa9, [](OpCode& e) { e.load = L_POPSEGd; }, "POP GS");
  // In the order of the operation kinds, so that O_BTd + i fits: i = 2 is B3h, BTR.
  const unsigned bit_tests[4] = {0xa3, 0xab, 0xb3, 0xbb};
  const char* const bt_name[4] = {"BT", "BTS", "BTR", "BTC"};
  for (unsigned i = 0; i < 4; i++)
    with(bit_tests[i], [i](OpCode& e) { e.extra = F_EdGd_BT; e.op = uint8_t(O_BTd + i); e.save = S_Ed; },
         std::string(bt_name[i]) + " Ed,Gd");
  with(0xa4, [](OpCode& e) { e.extra = F_EdGdIb; e.op = O_SHLDd; e.save = S_Ed; }, "SHLD Ed,Gd,Ib");
  with(0xa5, [](OpCode& e) { e.extra = F_EdGdCL; e.op = O_SHLDd; e.save = S_Ed; }, "SHLD Ed,Gd,CL");
  with(0xac, [](OpCode& e) { e.extra = F_EdGdIb; e.op = O_SHRDd; e.save = S_Ed; }, "SHRD Ed,Gd,Ib");
  with(0xad, [](OpCode& e) { e.extra = F_EdGdCL; e.op = O_SHRDd; e.save = S_Ed; }, "SHRD Ed,Gd,CL");
  with(0xaf, [](OpCode& e) { e.extra = F_EdGd_IMUL; e.op = O_IMULd; e.save = S_Gd; }, "IMUL Gd,Ed");
  // A first fill, since the 16-bit map has no entry at B1h yet to copy. ChipAmendments adds that
  // one later and changes the save kind of this one.
  b.Set(d + 0xb1, E(L_MODRM, O_CMPXCHGd, S_Ed, F_Ed), "CMPXCHG Ed,Gd");
  with(0xb2, [](OpCode& e) { e.extra = F_Mdw; e.save = S_LSEGd; }, "LSS Gd,Mp");
  with(0xb4, [](OpCode& e) { e.extra = F_Mdw; e.save = S_LSEGd; }, "LFS Gd,Mp");
  with(0xb5, [](OpCode& e) { e.extra = F_Mdw; e.save = S_LSEGd; }, "LGS Gd,Mp");
  // Only the destination grows here and in the next three; the source form still reads and extends
  // a byte or a word.
  with(0xb6, [](OpCode& e) { e.save = S_Gd; }, "MOVZX Gd,Eb");
  with(0xb7, [](OpCode& e) { e.save = S_Gd; }, "MOVZX Gd,Ew");
  with(0xbe, [](OpCode& e) { e.save = S_Gd; }, "MOVSX Gd,Eb");
  with(0xbf, [](OpCode& e) { e.save = S_Gd; }, "MOVSX Gd,Ew");
  with(0xba, [](OpCode& e) { e.op = 15; }, "group 15 Ed,Ib");
  with(0xbc, [](OpCode& e) { e.extra = F_Ed; e.op = O_BSFd; e.save = S_Gd; }, "BSF Gd,Ed");
  with(0xbd, [](OpCode& e) { e.extra = F_Ed; e.op = O_BSRd; e.save = S_Gd; }, "BSR Gd,Ed");
  with(0xc1, [](OpCode& e) { e.extra = F_GdEd; e.op = O_ADDd; e.save = S_EdGd; }, "XADD Ed,Gd");
  for (unsigned r = 0; r < 8; r++)
    with(0xc8 + r, [](OpCode& e) { e.load = L_REGd; e.op = O_BSWAPd; e.save = S_REGd; },
         std::string("BSWAP E") + kReg16[r]);
}

// -------------------------------------------------------------- amendments
// Where the plain rules would not do what the chip does, and where the two
// decoders must agree; each changes the slots named.
inline void ChipAmendments(Builder& b, FullTables& t) {
  // Runs once for each operand size, which is why the 32-bit maps must exist already: made
  // afterwards, OneByte32 and TwoByte32 would fill their slots without these changes or clash with
  // them.
  for (unsigned size : {0u, 0x200u}) {
    const unsigned one = size, two = size + 0x100;
    // MOV Eb,Gb checks a store through a code segment, as the normal
    // decoder does.
    OpCode mov = b.Get(one + 0x88);
    mov.save = S_Eb_CSCHECK;
    b.Amend(one + 0x88, mov, "MOV Eb,Gb");
    // INT3 is not subject to the virtual-8086 IOPL test.
    b.Amend(one + 0xcc, E(L_CONST, O_INT_NOIOPL, 0, 3), "INT3");
    // Group 6 raises #UD outside protected mode before it reads anything;
    // groups 6 and 7 access their operand only in the members that use it
    // (INVLPG of a page that is not present must not fault).
    OpCode g6 = b.Get(two + 0x00);
    // The operation is taken from the old entry because it differs between the maps, O_GRP6w in
    // one and O_GRP6d in the other. The rest is replaced.
    b.Amend(two + 0x00, E(L_MODRM_PM, g6.op, S_NONE, F_NONE), "group 6");
    OpCode g7 = b.Get(two + 0x01);
    b.Amend(two + 0x01, E(L_MODRM, g7.op, S_NONE, F_NONE), "group 7");
    // MOV to and from special registers: the rm field names a register
    // whatever the mod field holds.
    for (unsigned op : {0x20u, 0x21u, 0x22u, 0x23u, 0x24u, 0x26u}) {
      OpCode e = b.Get(two + op);
      // Only the load kind changes, so the direction of the move stays in form and save.
      e.load = L_MODRM_REG;
      b.Amend(two + op, e, b.Text(two + op));
    }
    // BT only reads its operand.
    OpCode bt = b.Get(two + 0xa3);
    // A save would write the unchanged value back, and that write could fault on a page or segment
    // that may only be read.
    bt.save = S_NONE;
    b.Amend(two + 0xa3, bt, b.Text(two + 0xa3));
    // The 486 instructions: INVD, WBINVD, CMPXCHG in every width.
    b.Set(two + 0x08, E(L_CACHE), "INVD");
    // Set and not Amend, as no earlier rule fills these slots. Had TwoByte16 filled them, this
    // would be reported as a second fill.
    b.Set(two + 0x09, E(L_CACHE), "WBINVD");
    b.Set(two + 0xb0, E(L_MODRM, O_CMPXCHGb, S_NONE, F_Eb), "CMPXCHG Eb,Gb");
  }
  // CMPXCHG writes its destination itself, once.
  b.Set(0x100 + 0xb1, E(L_MODRM, O_CMPXCHGw, S_NONE, F_Ew), "CMPXCHG Ew,Gw");
  // TwoByte32 gave this slot S_Ed, which would store the destination a second time after the
  // operation.
  b.Amend(0x300 + 0xb1, E(L_MODRM, O_CMPXCHGd, S_NONE, F_Ed), "CMPXCHG Ed,Gd");
  // LAR and LSL read a word selector in both operand sizes.
  for (unsigned op : {0x02u, 0x03u}) {
    OpCode e = b.Get(0x300 + op);
    // The selector is read as a word, while the destination register stays 32 bits wide.
    e.extra = F_EwGd;
    b.Amend(0x300 + op, e, b.Text(0x300 + op));
  }
  // ARPL works on 16 bits whatever the operand size.
  b.Amend(0x200 + 0x63, b.Get(0x63), "ARPL Ew,Gw");
  // The callback number follows the ModRM byte directly.
  t.groups[11 * 8 + 7].e.extra = F_CALLBACK;
  // BT with an immediate, /4 of groups 14 and 15, only reads as well. Group members are changed
  // directly in t because Builder can amend map slots only.
  t.groups[14 * 8 + 4].e.save = S_NONE;
  t.groups[15 * 8 + 4].e.save = S_NONE;
}

// What the opcode table decides: every listed opcode has an entry; a group
// member it does not list raises #UD before any operand access; a 486
// instruction with ModRM takes the 486 gate.
inline void FromOpcodeTable(Builder& b, FullTables& t) {
  // Remembers what the opcode table said about each member when an earlier opcode used the same
  // group.
  std::array<int, kGroupCount * 8> listed_by{};  // 1 listed, -1 reserved, 0 not seen
  for (unsigned index = 0; index < 1024; index++) {
    const opcodes::Row* row = opcodes::Find(index);
    // Checked after all the rules have run, so a slot that is still empty here has no rule at all.
    if (opcodes::Listed(index) && !b.Filled(index) && t.error.empty())
      t.error = "slot " + Builder::Hex(index) + " of the opcode table has no rule";
    if (!b.Filled(index)) continue;
    OpCode e = b.Get(index);
    if (IsGroupEntry(e)) {
      for (unsigned reg = 0; reg < 8; reg++) {
        const int state = opcodes::Find(index, reg) ? 1 : -1;
        int& seen = listed_by[e.op * 8 + reg];
        // A group has one entry per member for all its opcodes, so they must agree. Group 5 serves
        // C0h, D0h and D2h: a member listed for C0h but not for D0h could not be right for both.
        if (seen && seen != state && t.error.empty())
          t.error = "group " + std::to_string(e.op) + " /" + std::to_string(reg) + " listed for one opcode only";
        seen = state;
        // Replaces whatever GroupMembers put there and leaves the listing text as it was. With
        // form 0 and no save kind, the operand is not touched before the exception.
        if (state < 0) t.groups[e.op * 8 + reg].e = OpCode{0, O_UD, 0, 0};
      }
    }
    if (row && row->generation != opcodes::kGen386 && opcodes::HasModRM(row->form)) {
      // The gate takes the place of the load kind, so only a plain L_MODRM entry can have it:
      // another kind, such as L_MODRM_PM, would lose its own check. A row of a generation other
      // than the 386 or 486 is an error too.
      if ((e.load != L_MODRM || row->generation != opcodes::kGen486) && t.error.empty())
        t.error = "slot " + Builder::Hex(index) + " has a processor-type gate the decoder does not know";
      e.load = L_MODRM_486;
      b.Amend(index, e, b.Text(index));
    }
  }
}

// The order matters. The 16-bit maps come first because the 32-bit ones are derived from them.
// ChipAmendments changes slots in all four maps and in the groups, so all of them must be filled
// by then. FromOpcodeTable is last: it looks for gaps and sets the 486 gate on the finished
// entries, CMPXCHG among them.
inline FullTables BuildFullTables() {
  FullTables t;
  Builder b(t);
  OneByte16(b);
  TwoByte16(b);
  GroupMembers(b);
  OneByte32(b);
  TwoByte32(b);
  ChipAmendments(b, t);
  FromOpcodeTable(b, t);
  return t;
}

}  // namespace fullgen
