// Thin operations over the host service callback. 16-bit arguments travel
// promoted to int. Until command 0 has handed the callback over, every
// operation answers as if the service had failed or had nothing.
#include "platform/host_services.h"

namespace {
HostService hostService;
}

void SetHostService(HostService service) { hostService = service; }

bool HostServicePresent() { return hostService != nullptr; }

int16_t TimerCreate(int16_t channel, TimerFunction fn) {
  if (hostService == nullptr) return -1;
  return static_cast<int16_t>(hostService(kSvcTimerCreate, static_cast<int>(channel), fn));
}

void TimerStart(int16_t id, int32_t milliseconds) {
  if (hostService == nullptr) return;
  hostService(kSvcTimerStart, static_cast<int>(id), milliseconds);
}

void TimerStop(int16_t id) {
  if (hostService == nullptr) return;
  hostService(kSvcTimerStop, static_cast<int>(id));
}

int32_t TimeNow() {
  if (hostService == nullptr) return 0;
  return hostService(kSvcTimeNow);
}

int32_t TimeElapsed(int32_t stamp) {
  if (hostService == nullptr) return 0;
  return hostService(kSvcTimeElapsed, static_cast<int32_t>(0), stamp);
}

// The file operations answer 0 without a service, as the host's own would
// for an absent one; their outputs are set to "nothing" so that no caller
// reads an undefined handle, count or text.
int16_t DbOpen(int16_t* handle, const char* path) {
  if (hostService == nullptr) {
    *handle = 0;
    return 0;
  }
  return static_cast<int16_t>(hostService(kSvcDbOpen, handle, 0, path));
}

void DbClose(int16_t handle) {
  if (hostService == nullptr) return;
  hostService(kSvcDbClose, static_cast<int>(handle));
}

void DbRecordCount(int16_t handle, int32_t* count) {
  if (hostService == nullptr) {
    *count = 0;
    return;
  }
  hostService(kSvcDbRecordCount, static_cast<int>(handle), count);
}

int16_t DbFirst(int16_t handle) {
  if (hostService == nullptr) return 0;
  return static_cast<int16_t>(hostService(kSvcDbFirst, static_cast<int>(handle)));
}

int16_t DbNext(int16_t handle) {
  if (hostService == nullptr) return 0;
  return static_cast<int16_t>(hostService(kSvcDbNext, static_cast<int>(handle)));
}

int16_t DbGetField(int16_t handle, const char* field, const char** text) {
  if (hostService == nullptr) {
    *text = "";
    return 0;
  }
  return static_cast<int16_t>(hostService(kSvcDbGetField, static_cast<int>(handle), field, text));
}
