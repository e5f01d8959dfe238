// Decoding a request's point and its text form (command 13).
#pragma once

#include <cstdint>

#include "records/channel_state.h"
#include "records/parameter_model.h"

void DecodePointAddress(const DCB* request, const ChannelState* ch, int16_t expandBlock,
                        PointAddress* out);
// Command 13: the text of the request's point on the channel ch (null: the
// request's channel is closed), completed at once.
void FormatPointText(DCB* request, const ChannelState* ch);
