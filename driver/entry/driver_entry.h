// The driver's entry. The channel table is declared with the channel block,
// CompleteRequest with the host's services.
#pragma once

#include <cstdint>

#include "entry/library_load.h"
#include "platform/completion.h"
#include "records/channel_state.h"
#include "records/host/host_records.h"

extern "C" void Driver(DCB* request);
