// The x87 FPU: escape dispatchers the decoders call for opcodes D8h-DFh.
#pragma once

#include "runtime/types.h"

class Section;

void FPU_Init(Section* section);

// Memory forms: rm is the whole ModRM byte, addr the operand's linear address.
void FPU_ESC0_EA(Bitu rm, LinearAddr addr);
void FPU_ESC1_EA(Bitu rm, LinearAddr addr);
void FPU_ESC2_EA(Bitu rm, LinearAddr addr);
void FPU_ESC3_EA(Bitu rm, LinearAddr addr);
void FPU_ESC4_EA(Bitu rm, LinearAddr addr);
void FPU_ESC5_EA(Bitu rm, LinearAddr addr);
void FPU_ESC6_EA(Bitu rm, LinearAddr addr);
void FPU_ESC7_EA(Bitu rm, LinearAddr addr);
// Register forms: ModRM C0h and above.
void FPU_ESC0_Normal(Bitu rm);
void FPU_ESC1_Normal(Bitu rm);
void FPU_ESC2_Normal(Bitu rm);
void FPU_ESC3_Normal(Bitu rm);
void FPU_ESC4_Normal(Bitu rm);
void FPU_ESC5_Normal(Bitu rm);
void FPU_ESC6_Normal(Bitu rm);
void FPU_ESC7_Normal(Bitu rm);
