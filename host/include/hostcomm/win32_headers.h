// windows.h, Winsock and its address helpers for host programs on Windows.
// windows.h declares a DCB of its own (the serial line's control block);
// renamed while it is read, it does not meet the host's request block.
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
