#include "support/service_forwarding.h"

#include <gtest/gtest.h>

#include "hostcomm/host.h"

int32_t ForwardToHost(int32_t code, va_list args) {
  const HostService host = hostcomm::ServiceFunction();
  switch (code) {
    case kSvcTimerCreate: {
      const int channel = va_arg(args, int);
      const TimerFunction fn = va_arg(args, TimerFunction);
      return host(code, channel, fn);
    }
    case kSvcTimerStart: {
      const int id = va_arg(args, int);
      const int32_t ms = va_arg(args, int32_t);
      return host(code, id, ms);
    }
    case kSvcTimeNow:
      return host(code);
    case kSvcTimeElapsed: {
      const int32_t zero = va_arg(args, int32_t);
      const int32_t stamp = va_arg(args, int32_t);
      return host(code, zero, stamp);
    }
    case kSvcDbOpen: {
      int16_t* handle = va_arg(args, int16_t*);
      const int mode = va_arg(args, int);
      const char* path = va_arg(args, const char*);
      return host(code, handle, mode, path);
    }
    case kSvcDbRecordCount: {
      const int handle = va_arg(args, int);
      int32_t* count = va_arg(args, int32_t*);
      return host(code, handle, count);
    }
    case kSvcDbGetField: {
      const int handle = va_arg(args, int);
      const char* field = va_arg(args, const char*);
      const char** text = va_arg(args, const char**);
      return host(code, handle, field, text);
    }
    case kSvcTimerStop:
    case kSvcDbClose:
    case kSvcDbFirst:
    case kSvcDbNext: {
      const int handleOrId = va_arg(args, int);
      return host(code, handleOrId);
    }
    default:
      ADD_FAILURE() << "the driver asked for service code " << code;
      return -1;
  }
}
