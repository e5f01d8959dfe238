// windows.h for the tests: its serial-line DCB is renamed while it is read,
// so that it does not meet the host's request block.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#define DCB WindowsSerialDcb
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#undef DCB
