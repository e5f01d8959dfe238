// Units and request entry: commands 3, 4/20, 5/21, 7, 10, 11 and 17.
#pragma once

#include "records.h"

void InitUnit(DCB* request);
void ReadDCB(DCB* request);
void WriteDCB(DCB* request);
void StatusUnit(DCB* request);
void CancelDCB(DCB* request);
void StopUnit(DCB* request);        // command 10
void ReleaseRequests(DCB* request); // command 11
