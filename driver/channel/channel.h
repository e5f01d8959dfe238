// Opening, starting and closing a channel (commands 1, 2 and 12).
#pragma once

#include "records.h"

void OpenChannel(DCB* request);
void InitChannel(DCB* request);
void CloseChannel(DCB* request);
