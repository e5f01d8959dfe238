// Thin operations over the host service callback. Before command 0 has handed
// the callback over each answers as if the service were absent.
#pragma once

#include <cstdint>

#include "records/host/host_records.h"

void SetHostService(HostService service);
bool HostServicePresent();

int16_t TimerCreate(int16_t channel, TimerFunction fn);  // -1: failure
void TimerStart(int16_t id, int32_t milliseconds);
void TimerStop(int16_t id);
int32_t TimeNow();
int32_t TimeElapsed(int32_t stamp);  // milliseconds since stamp

int16_t DbOpen(int16_t* handle, const char* path);  // 0: open
void DbClose(int16_t handle);
void DbRecordCount(int16_t handle, int32_t* count);
int16_t DbFirst(int16_t handle);                                           // 0: on the first record
int16_t DbNext(int16_t handle);                                            // 0: on the next record
int16_t DbGetField(int16_t handle, const char* field, const char** text);  // 0: found
