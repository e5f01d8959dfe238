// The host service callback handed to the driver with command 0. 16-bit
// arguments arrive promoted to int.
#include <cstdarg>

#include "clock.h"
#include "dbf.h"
#include "hostcomm/host.h"
#include "timers.h"

namespace hostcomm {
namespace {

int16_t Short(int v) { return static_cast<int16_t>(v); }

// The arguments are read from a va_list handed in; the variadic entry below
// only starts and ends the list (clang's analyzer misreads va_arg on the
// i386 list inside the function that started it).
int32_t Serve(int32_t code, va_list args) {
  int32_t result = 0;
  switch (code) {
    case kSvcTimerCreate: {
      const int16_t channel = Short(va_arg(args, int));
      auto fn = va_arg(args, TimerFunction);
      result = CreateTimer(channel, fn);
      break;
    }
    case kSvcTimerStart: {
      const int16_t id = Short(va_arg(args, int));
      const int32_t ms = va_arg(args, int32_t);
      StartTimer(id, ms);
      break;
    }
    case kSvcTimerStop:
      StopTimer(Short(va_arg(args, int)));
      break;
    case kSvcTimeNow:
      result = static_cast<int32_t>(static_cast<uint32_t>(ClockNow()));
      break;
    case kSvcTimeElapsed: {
      (void)va_arg(args, int32_t);
      const auto stamp = static_cast<uint32_t>(va_arg(args, int32_t));
      result = static_cast<int32_t>(static_cast<uint32_t>(ClockNow()) - stamp);
      break;
    }
    case kSvcDbOpen: {
      auto* handle = va_arg(args, int16_t*);
      (void)va_arg(args, int);
      const char* path = va_arg(args, const char*);
      result = DbOpen(handle, path);
      break;
    }
    case kSvcDbClose:
      DbClose(Short(va_arg(args, int)));
      break;
    case kSvcDbRecordCount: {
      const int16_t handle = Short(va_arg(args, int));
      DbRecordCount(handle, va_arg(args, int32_t*));
      break;
    }
    case kSvcDbFirst:
      result = DbFirst(Short(va_arg(args, int)));
      break;
    case kSvcDbNext:
      result = DbNext(Short(va_arg(args, int)));
      break;
    case kSvcDbGetField: {
      const int16_t handle = Short(va_arg(args, int));
      const char* field = va_arg(args, const char*);
      result = DbGetField(handle, field, va_arg(args, const char**));
      break;
    }
    default:
      result = -1;
      break;
  }
  return result;
}

int32_t Service(int32_t code, ...) {
  va_list args;
  va_start(args, code);
  const int32_t result = Serve(code, args);
  va_end(args);
  return result;
}

}  // namespace

HostService ServiceFunction() { return &Service; }

}  // namespace hostcomm
