// Prints the full decoder's tables as the C++ source of
// src/cpu/core_full_tables.cpp: entries with the names of core_full.h, one
// per line with its instruction, so that a change of the rules shows as a
// readable diff.
#pragma once

#include <string>

#include "full_table_rules.h"

namespace fullgen {

struct Name {
  unsigned value;
  const char* name;
};
#define N(x) {x, #x}
inline const Name kLoads[] = {
    N(L_INVALID), N(L_MODRM), N(L_MODRM_PM), N(L_POP16_MODRM), N(L_POP32_MODRM), N(L_Ib), N(L_Iw), N(L_Id),
    N(L_Ibx), N(L_Iwx), N(L_Idx), N(L_IwIw), N(L_IdIw), N(L_MOFFS), N(L_REGw), N(L_REGd), N(L_REGbIb),
    N(L_REGwIw), N(L_REGdId), N(L_POP16), N(L_POP32), N(L_SEG), N(L_INTO), N(L_CONST), N(L_PRE_SEG),
    N(L_PRE_0F), N(L_PRE_OPSIZE), N(L_PRE_ADDRSIZE), N(L_PRE_REPZ), N(L_PRE_REPNZ), N(L_STRING),
    N(L_IRETw), N(L_IRETd), N(L_PUSHAw), N(L_PUSHAd), N(L_POPAw), N(L_POPAd), N(L_POPSEGw), N(L_POPSEGd),
    N(L_DAA), N(L_DAS), N(L_AAA), N(L_AAS), N(L_CBW), N(L_CWDE), N(L_CWD), N(L_CDQ), N(L_SALC), N(L_XLAT),
    N(L_CLI), N(L_STI), N(L_STC), N(L_CLC), N(L_CMC), N(L_CLD), N(L_STD), N(L_NOP), N(L_WAIT),
    N(L_ENTERw), N(L_ENTERd), N(L_LEAVEw), N(L_LEAVEd), N(L_RETFw), N(L_RETFd), N(L_RETFwIw),
    N(L_RETFdIw), N(L_POPF), N(L_PUSHF), N(L_SAHF), N(L_LAHF), N(L_CPUID), N(L_HLT), N(L_CLTS),
    N(L_LOCK), N(L_ICEBP), N(L_RDTSC), N(L_CACHE), N(L_MODRM_486), N(L_MODRM_REG),
};
inline const Name kForms[] = {
    N(F_NONE), N(F_Ebx), N(F_Eb), N(F_Gb), N(F_EbGb), N(F_GbEb), N(F_Ewx), N(F_Ew), N(F_Gw), N(F_EwGw),
    N(F_GwEw), N(F_EwxGwx), N(F_EwGw_BT), N(F_Ed), N(F_Gd), N(F_EdGd), N(F_GdEd), N(F_EdGd_IMUL),
    N(F_EdGd_BT), N(F_EbIb), N(F_EwIb), N(F_EdIb), N(F_EwIw), N(F_EwIbx), N(F_EwxIbx), N(F_EwxIwx),
    N(F_EwGwIb), N(F_EwGwCL), N(F_EdId), N(F_EdIbx), N(F_EdGdIb), N(F_EdGdCL), N(F_Mww), N(F_Mdw),
    N(F_Ib), N(F_Iw), N(F_Id), N(F_Sreg), N(F_Moff), N(F_GRP), N(F_GRP_1), N(F_GRP_Ib), N(F_GRP_CL),
    N(F_EwGd), N(F_CALLBACK),
};
inline const Name kOps[] = {
    N(O_NONE), N(O_ADDb), N(O_ADDw), N(O_ADDd), N(O_ORb), N(O_ORw), N(O_ORd), N(O_ADCb), N(O_ADCw),
    N(O_ADCd), N(O_SBBb), N(O_SBBw), N(O_SBBd), N(O_ANDb), N(O_ANDw), N(O_ANDd), N(O_SUBb), N(O_SUBw),
    N(O_SUBd), N(O_XORb), N(O_XORw), N(O_XORd), N(O_CMPb), N(O_CMPw), N(O_CMPd), N(O_INCb), N(O_INCw),
    N(O_INCd), N(O_DECb), N(O_DECw), N(O_DECd), N(O_TESTb), N(O_TESTw), N(O_TESTd), N(O_SHLb), N(O_SHLw),
    N(O_SHLd), N(O_SHRb), N(O_SHRw), N(O_SHRd), N(O_SARb), N(O_SARw), N(O_SARd), N(O_ROLb), N(O_ROLw),
    N(O_ROLd), N(O_RORb), N(O_RORw), N(O_RORd), N(O_RCLb), N(O_RCLw), N(O_RCLd), N(O_RCRb), N(O_RCRw),
    N(O_RCRd), N(O_NEGb), N(O_NEGw), N(O_NEGd), N(O_XCHGw), N(O_XCHGd), N(O_IMULw), N(O_IMULd),
    N(O_BOUNDw), N(O_BOUNDd), N(O_CALLNw), N(O_CALLNd), N(O_CALLFw), N(O_CALLFd), N(O_JMPFw), N(O_JMPFd),
    N(O_MOVmAL), N(O_MOVALm), N(O_MOVmAX), N(O_MOVAXm), N(O_MOVmEAX), N(O_MOVEAXm), N(O_INT), N(O_LDS),
    N(O_LES), N(O_LFS), N(O_LGS), N(O_LSS), N(O_LOOP), N(O_LOOPZ), N(O_LOOPNZ), N(O_JCXZ), N(O_INb),
    N(O_INw), N(O_INd), N(O_OUTb), N(O_OUTw), N(O_OUTd), N(O_NOT), N(O_AAM), N(O_AAD), N(O_MULb),
    N(O_MULw), N(O_MULd), N(O_IMUL1b), N(O_IMUL1w), N(O_IMUL1d), N(O_DIVb), N(O_DIVw), N(O_DIVd),
    N(O_IDIVb), N(O_IDIVw), N(O_IDIVd), N(O_CALLBACK), N(O_SHLDw), N(O_SHLDd), N(O_SHRDw), N(O_SHRDd),
    N(O_GRP6w), N(O_GRP6d), N(O_GRP7w), N(O_GRP7d), N(O_MOVCRr), N(O_MOVrCR), N(O_MOVDRr), N(O_MOVrDR),
    N(O_MOVTRr), N(O_MOVrTR), N(O_LAR), N(O_LSL), N(O_ARPL), N(O_BTw), N(O_BTSw), N(O_BTRw), N(O_BTCw),
    N(O_BTd), N(O_BTSd), N(O_BTRd), N(O_BTCd), N(O_BSFw), N(O_BSRw), N(O_BSFd), N(O_BSRd), N(O_BSWAPw),
    N(O_BSWAPd), N(O_CMPXCHGd), N(O_FPU), N(O_CMPXCHGb), N(O_CMPXCHGw), N(O_INT_NOIOPL), N(O_UD),
};
inline const Name kSaves[] = {
    N(S_NONE), N(S_COND_Eb), N(S_Eb), N(S_Gb), N(S_EbGb), N(S_Ew), N(S_Gw), N(S_EwGw), N(S_Ed), N(S_Gd),
    N(S_EdGd), N(S_EwMem_EdReg), N(S_REGb), N(S_REGw), N(S_REGd), N(S_PUSHw), N(S_PUSHd), N(S_MOVSEG),
    N(S_LSEGw), N(S_LSEGd), N(S_JMPw), N(S_JMPw_IF), N(S_JMPd), N(S_JMPd_IF), N(S_EIP), N(S_RETN_Iw),
    N(S_Eb_CSCHECK),
};
inline const Name kStrings[] = {
    N(SK_OUTSB), N(SK_OUTSW), N(SK_OUTSD), N(SK_INSB), N(SK_INSW), N(SK_INSD), N(SK_MOVSB),
    N(SK_MOVSW), N(SK_MOVSD), N(SK_LODSB), N(SK_LODSW), N(SK_LODSD), N(SK_STOSB), N(SK_STOSW),
    N(SK_STOSD), N(SK_SCASB), N(SK_SCASW), N(SK_SCASD), N(SK_CMPSB), N(SK_CMPSW), N(SK_CMPSD),
};
#undef N

// A value without a name is a gap in the lists above: reported, and the
// number printed instead.
template <size_t n> std::string NameOf(const Name (&names)[n], unsigned v, std::string& error) {
  for (const Name& x : names)
    if (x.value == v) return x.name;
  if (error.empty()) error = "no name for value " + std::to_string(v);
  return std::to_string(v);
}

inline std::string OpName(const OpCode& e, std::string& error) {
  if (e.load == L_STRING) return NameOf(kStrings, e.op, error);
  if (IsGroupEntry(e)) return std::to_string(e.op);  // a group number
  if (e.op >= O_COND && e.op < O_COND + 16) return "O_COND + " + std::to_string(e.op - O_COND);
  return NameOf(kOps, e.op, error);
}

// The extra byte of the ModRM load kinds is a form; elsewhere a number.
inline bool ExtraIsForm(const OpCode& e) {
  switch (e.load) {
    case L_MODRM: case L_MODRM_PM: case L_POP16_MODRM: case L_POP32_MODRM: case L_MODRM_486: case L_MODRM_REG:
      return true;
    default: return false;
  }
}

inline std::string Entry(const OpCode& e, bool group, std::string& error) {
  std::string load = group ? "0" : NameOf(kLoads, e.load, error);
  std::string op = group ? NameOf(kOps, e.op, error) : OpName(e, error);
  std::string save = e.op == O_FPU ? std::to_string(e.save) : NameOf(kSaves, e.save, error);
  std::string extra = group || ExtraIsForm(e) ? NameOf(kForms, e.extra, error) : std::to_string(e.extra);
  return "{" + load + ", " + op + ", " + save + ", " + extra + "}";
}

// The whole source file; error receives the first value without a name.
inline std::string PrintFullTables(const FullTables& t, std::string& error) {
  std::string text;
  auto out = [&](const std::string& s) { text += s + "\n"; };
  out("// The full decoder's tables: {load, operation, save, extra} per opcode.");
  out("// Generated by tools/gen_full_tables from its rules; do not edit by hand.");
  out("// The cpu tests build the tables from the same rules and compare.");
  out("#include \"cpu/core_full.h\"");
  out("");
  out("namespace full {");
  out("");
  out("const OpCode OpCodeTable[1024] = {");
  const char* const maps[4] = {"one-byte map, 16-bit operand size", "0Fh map, 16-bit operand size",
                               "one-byte map, 32-bit operand size", "0Fh map, 32-bit operand size"};
  for (unsigned i = 0; i < 1024; i++) {
    if ((i & 0xff) == 0) out(std::string("    // ") + maps[i >> 8]);
    const Slot& s = t.map[i];
    char index[16];
    std::snprintf(index, sizeof index, "/* %03X */ ", i);
    out("    " + std::string(index) + Entry(s.e, false, error) + ",  // " + (s.fills ? s.text : "invalid"));
  }
  out("};");
  out("");
  out("const OpCode Groups[kGroupCount * 8] = {");
  for (unsigned i = 0; i < kGroupCount * 8; i++) {
    if (i % 8 == 0) out("    // group " + std::to_string(i / 8));
    const Slot& s = t.groups[i];
    out("    " + Entry(s.e, true, error) + ",  // /" + std::to_string(i % 8) + " " + s.text);
  }
  out("};");
  out("");
  out("}  // namespace full");
  return text;
}

}  // namespace fullgen
