// What the stand-in driver of the host tests saw.
#pragma once

#include "records/host/host_records.h"

struct FakeDriverRecord {
  int attaches;
  int detaches;
  HostService service;  // handed over with command 0
  DCB last;             // the last request, as it arrived
  OpenParameters open;
  char address[64];
  uint8_t data[16];
  int16_t timerChannel;
};

extern "C" FakeDriverRecord* FakeDriverRecordOf(void);
