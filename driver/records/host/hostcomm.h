// The port library of the host (HostComm), as the driver imports it. On Linux
// libhostcomm.so exports these by name; on Windows HostComm.dll by ordinal
// (see hostcomm.def). Every function is cdecl.
#pragma once

#include <cstdint>

#include "host_records.h"

#if defined(_WIN32)
#define HOSTCOMM_CALL __cdecl
#else
#define HOSTCOMM_CALL
#endif

extern "C" {
void HOSTCOMM_CALL NoteDriverError(DCB* request);                                       // 13
void HOSTCOMM_CALL QueueAppend(void* queue, DCB* request);                              // 20
DCB* HOSTCOMM_CALL QueueTakeFirst(void* queue);                                         // 21
uint8_t HOSTCOMM_CALL QueueRemove(void* queue, DCB* request);                           // 22
DCB* HOSTCOMM_CALL QueueFirst(void* queue);                                             // 24
DCB* HOSTCOMM_CALL QueueNext(DCB* request);                                             // 25
int16_t HOSTCOMM_CALL PortLibraryOpen(int32_t, int32_t, int32_t, int32_t, int32_t);     // 30
void HOSTCOMM_CALL PortLibraryClose(void);                                              // 31
int16_t HOSTCOMM_CALL PortOpen(const char* name, int16_t* portHandle, uint16_t* word);  // 33
int16_t HOSTCOMM_CALL PortSetReceiver(int16_t portHandle, ReceiveFunction fn, int16_t channel,
                                      int32_t mode);                                           // 34
void HOSTCOMM_CALL PortUnitNotice(int16_t portHandle);                                         // 35
int16_t HOSTCOMM_CALL PortRead(int16_t portHandle, uint8_t* buffer, uint16_t* count);          // 37
int16_t HOSTCOMM_CALL PortWrite(int16_t portHandle, const uint8_t* bytes, uint16_t length);    // 38
int16_t HOSTCOMM_CALL PortStart(int16_t* portHandle);                                          // 40
void HOSTCOMM_CALL PortGetParameter(int16_t portHandle, const char* name, char* value);        // 45
void HOSTCOMM_CALL PortSetParameter(int16_t portHandle, const char* name, const char* value);  // 46
const char* HOSTCOMM_CALL ProfileGetString(const char* section, const char* name,
                                           const char* def);                              // 61
int32_t HOSTCOMM_CALL ProfileGetInt(const char* section, const char* name, int32_t def);  // 62
}

constexpr int kPortParameterSize = 128;
