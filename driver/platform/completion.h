// Completing a request block: the host protocol for handing a request back
// finished.
#pragma once

#include "records/host/host_records.h"

// The one way to finish a request: host result, elapsed time, busy cleared,
// completion function called.
void CompleteRequest(DCB* request);
// A request refused or answered with result alone: the result is set and the
// request completed.
void CompleteWithResult(DCB* request, int32_t result);
