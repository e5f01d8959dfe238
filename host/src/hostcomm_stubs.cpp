// Placeholders until the host stand-in lands.
#include "platform/hostcomm.h"

extern "C" {
void NoteDriverError(DCB*) {}
void QueueAppend(void*, DCB*) {}
DCB* QueueTakeFirst(void*) { return nullptr; }
uint8_t QueueRemove(void*, DCB*) { return 0; }
DCB* QueueFirst(void*) { return nullptr; }
DCB* QueueNext(DCB*) { return nullptr; }
int16_t PortLibraryOpen(int32_t, int32_t, int32_t, int32_t, int32_t) { return 1; }
void PortLibraryClose(void) {}
int16_t PortOpen(const char*, int16_t*, uint16_t*) { return 1; }
int16_t PortSetReceiver(int16_t, ReceiveFunction, int16_t, int32_t) { return 0; }
void PortUnitNotice(int16_t) {}
int16_t PortRead(int16_t, uint8_t*, uint16_t* count) {
  *count = 0;
  return 0;
}
int16_t PortWrite(int16_t, const uint8_t*, uint16_t length) { return static_cast<int16_t>(length); }
int16_t PortStart(int16_t*) { return 0; }
void PortGetParameter(int16_t, const char*, char* value) { value[0] = 0; }
void PortSetParameter(int16_t, const char*, const char*) {}
const char* ProfileGetString(const char*, const char*, const char* def) { return def; }
int32_t ProfileGetInt(const char*, const char*, int32_t def) { return def; }
int MessageBoxA(void*, const char*, const char*, uint32_t) { return 1; }
void Sleep(uint32_t) {}
}
