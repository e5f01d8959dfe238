// The dBASE services (7, 8, 10, 11, 12, 13), over a table reader of the
// system's (dbf_reader.h).
#pragma once

#include <cstdint>

namespace hostcomm {

int16_t DbOpen(int16_t* handle, const char* path);
void DbClose(int16_t handle);
void DbRecordCount(int16_t handle, int32_t* count);
int16_t DbFirst(int16_t handle);
int16_t DbNext(int16_t handle);
int16_t DbGetField(int16_t handle, const char* field, const char** text);

}  // namespace hostcomm
