// InitUnit (command 3): takes an entry of the unit table for the unit's
// address and asks for the unit's own block through the cache.
#include <cstring>

#include "cache/cache.h"
#include "channel/request_commands.h"
#include "channel/unit_address.h"
#include "diag/trace.h"
#include "platform/completion.h"
#include "records/host/hostcomm.h"

namespace {

// The longest address text looked at; the text is the host's and need not
// end within any length we know of.
constexpr size_t kAddressTextMax = 64;

struct UnitAddress {
  uint8_t network;
  uint8_t node;
  int16_t unitType;
};

// The data area is the host's. A host that gives its size must give room for
// the whole parameter record before the text pointer in it is read; one that
// leaves the size at 0, as hosts may for this command, is taken at its word
// that the record is there.
bool ReadUnitAddress(const DCB* request, UnitAddress* out) {
  if (!AreaHolds(request, sizeof(UnitParameters))) return false;
  const char* text;
  memcpy(&text, request->data + offsetof(UnitParameters, addressText), sizeof text);
  if (text == nullptr) return false;
  const size_t length = strnlen(text, kAddressTextMax);
  if (!ParseUnitAddress(text, length, &out->network, &out->node)) return false;
  out->unitType = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == 'g' || text[i] == 'G') out->unitType = 1;
  }
  return true;
}

void FillEntry(UnitRecord* entry, const UnitAddress& address) {
  if ((entry->flags & kUnitInUse) == 0) memset(entry, 0, sizeof *entry);
  entry->flags |= kUnitInUse;
  entry->unitType = address.unitType;
  entry->network = address.network;
  entry->node = address.node;
}

// The entry that already carries the address, in use or not, else the first
// free one; -1 when the table has neither.
int TakeEntry(ChannelState* ch, const UnitAddress& address) {
  if (ch->resources.unitTable == nullptr) return -1;
  for (int i = 0; i < ch->resources.unitCount; ++i) {
    UnitRecord* entry = &ch->resources.unitTable[i];
    if (entry->network == address.network && entry->node == address.node) {
      FillEntry(entry, address);
      return i;
    }
  }
  for (int i = 0; i < ch->resources.unitCount; ++i) {
    UnitRecord* entry = &ch->resources.unitTable[i];
    if ((entry->flags & kUnitInUse) == 0) {
      FillEntry(entry, address);
      return i;
    }
  }
  return -1;
}

}  // namespace

void InitUnit(DCB* request, ChannelState* ch) {
  WriteTrace("-> InitUnit");
  UnitAddress address;
  int32_t result = kResultOk;
  if (!ReadUnitAddress(request, &address)) {
    result = kResultBadUnit;
  } else if (OffLineCovers(ch->settings.forceOffLine, sizeof ch->settings.forceOffLine,
                           static_cast<uint16_t>(address.network << 8 | address.node))) {
    result = kResultUnitOffLine;
  }
  if (result == kResultOk) {
    const int entry = TakeEntry(ch, address);
    if (entry >= 0) {
      request->unit = static_cast<int16_t>(entry);
      PortUnitNotice(ch->resources.portHandle);
      EnterRequest(request, ch);
      WriteTrace("<? InitUnit");
      return;
    }
    result = kResultUnitTableFull;
  }
  request->result = result;
  CompleteRequest(request);
  WriteTrace("<- InitUnit");
}
