// Host services that tests put between the driver and the host stand-in (to
// record calls or refuse one) hand every call they do not answer themselves
// on to the host's own service, with the arguments its code carries.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "records/host/host_records.h"

// The host's answer to the call; args are consumed. A code the host has no
// service for is a test failure and answers -1.
int32_t ForwardToHost(int32_t code, va_list args);
