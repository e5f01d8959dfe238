// Cutting frames out of the received byte stream. Internal to reception.
#pragma once

#include "link/link.h"
#include "records/channel_state.h"

// Cuts every complete frame out of rxBuffer[0..rxCount), in arrival order,
// and hands each good data packet to sink; a trailing partial frame stays for
// the next read.
void ExtractFrames(ChannelState* ch, PacketSink sink);

// Removes the DLE doubling of the rawLength-byte frame at the start of
// rxBuffer in place, closing the gap to the bytes behind it; returns the
// undoubled length. rawLength must not exceed rxCount.
int UndoubleFrame(ChannelState* ch, int rawLength);

// The buffer no longer begins with the bytes the last search for a frame end
// went over: the next search starts at the beginning.
void RestartFrameScan(ChannelState* ch);
