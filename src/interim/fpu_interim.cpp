// Stand-in FPU: the escapes do nothing.
#include "cpu/fpu.h"

// Gives the FPU entry points empty bodies. The forms that take a LinearAddr drop it unread, so no
// operand is loaded or stored and no FPU state changes.
void FPU_Init(Section*) {}
void FPU_ESC0_EA(Bitu, LinearAddr) {}
void FPU_ESC1_EA(Bitu, LinearAddr) {}
void FPU_ESC2_EA(Bitu, LinearAddr) {}
void FPU_ESC3_EA(Bitu, LinearAddr) {}
void FPU_ESC4_EA(Bitu, LinearAddr) {}
void FPU_ESC5_EA(Bitu, LinearAddr) {}
void FPU_ESC6_EA(Bitu, LinearAddr) {}
void FPU_ESC7_EA(Bitu, LinearAddr) {}
void FPU_ESC0_Normal(Bitu) {}
void FPU_ESC1_Normal(Bitu) {}
void FPU_ESC2_Normal(Bitu) {}
void FPU_ESC3_Normal(Bitu) {}
void FPU_ESC4_Normal(Bitu) {}
void FPU_ESC5_Normal(Bitu) {}
void FPU_ESC6_Normal(Bitu) {}
void FPU_ESC7_Normal(Bitu) {}
