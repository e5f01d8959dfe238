// What the driver needs of the operating system: the message box and pause of
// Win32 (on Linux exported by libhostcomm.so so that the host decides what they
// do), the trace log file, and calendar breakdown and composition in UTC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// Shows a message box with an OK button and no owner window; returns when the
// user (or the host) has closed it.
void ShowMessage(const char* text, const char* caption);
// Pauses the calling thread (Win32 Sleep).
void PauseThread(uint32_t milliseconds);

// Path of the trace log: "KorVane.LOG" in the working directory on Linux,
// "C:\KorVane.LOG" on Windows.
const char* TraceLogPath();
// Appends the bytes to the trace log, never waiting: only a regular file is
// written (a FIFO, a device or anything else there is left alone), and bytes
// that cannot be written are lost.
void AppendToTraceLog(const char* bytes, size_t length);

// Current local time, for the trace log. False when it cannot be had.
bool LocalTimeNow(struct tm* out);
// Breaks seconds since 1970-01-01 00:00 UTC down in UTC. False on failure.
bool BreakDownUtc(int32_t seconds, struct tm* out);
// Composes a broken-down UTC time into seconds, its fields normalised; never
// touches the process's time-zone settings. False when the time lies outside
// the signed 32-bit seconds (platform/utc_compose.cpp, alike on every system).
bool ComposeUtc(struct tm* in, int32_t* seconds);
// The current time in seconds since 1970-01-01 00:00 UTC.
int32_t CurrentUtcSeconds();
