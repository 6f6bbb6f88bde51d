// Stand-ins for the callbacks.
#include "runtime/callback.h"

// Callbacks
CallBack_Handler CallBack_Handlers[CB_MAX] = {};
Bitu call_stop = 0, call_idle = 0, call_default = 0, call_priv_io = 0;
// Every caller gets the same number 0, so numbers do not tell callbacks apart here.
Bitu CALLBACK_Allocate() { return 0; }
void CALLBACK_DeAllocate(Bitu) {}
void CALLBACK_SetDescription(Bitu, const char*) {}
// Null rather than an empty string, so a caller must test it before printing.
const char* CALLBACK_GetDescription(Bitu) { return nullptr; }
Bitu CALLBACK_SetupExtra(Bitu, CallbackKind, PhysAddr, bool) { return 0; }
// The handler is not stored, so CallBack_Handlers keeps its null entries, and false is returned.
bool CALLBACK_Setup(Bitu, CallBack_Handler, CallbackKind, const char*) { return false; }
Bitu CALLBACK_Setup(Bitu, CallBack_Handler, CallbackKind, PhysAddr, const char*) { return 0; }
void CALLBACK_RemoveSetup(Bitu) {}
void CALLBACK_RunRealInt(uint8_t) {}
void CALLBACK_RunRealFar(uint16_t, uint16_t) {}
void CALLBACK_Idle() {}
void CALLBACK_SZF(bool) {}
void CALLBACK_SCF(bool) {}
void CALLBACK_SIF(bool) {}
void CALLBACK_Init(Section*) {}
// Nothing to undo, because Install and Allocate below record nothing in the object.
CALLBACK_HandlerObject::~CALLBACK_HandlerObject() {}
void CALLBACK_HandlerObject::Install(CallBack_Handler, CallbackKind, const char*) {}
void CALLBACK_HandlerObject::Install(CallBack_Handler, CallbackKind, PhysAddr, const char*) {}
void CALLBACK_HandlerObject::Allocate(CallBack_Handler, const char*) {}
void CALLBACK_HandlerObject::Uninstall() {}
void CALLBACK_HandlerObject::Set_RealVec(uint8_t) {}
