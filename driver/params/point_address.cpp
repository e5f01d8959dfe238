// The decoded point of a request: unit address, parameter address, flags and
// the number of raw bytes it occupies.
#include "params/point_address.h"

#include "params/unit_types.h"
#include "records/cache_element.h"

namespace {}  // namespace

void DecodePointAddress(const DCB* request, const ChannelState* ch, int16_t expandBlock,
                        PointAddress* out) {
  // The cache checks the unit against the unit count before it asks; a unit
  // outside the table still reads nothing from it.
  if (const UnitRecord* entry = UnitEntry(ch, request->unit)) {
    out->network = entry->network;
    out->node = entry->node;
    out->unitType = entry->unitType;
  } else {
    out->network = 0;
    out->node = 0;
    out->unitType = 0;
  }

  if (IsUnitRequest(request)) {
    // The unit's own block, whatever the point bytes hold.
    out->group = 255;
    out->index = kUnitBlockIndex;
    out->subIndex = 1;
    out->flags = kWholeBlock;
  } else {
    out->group = request->group;
    out->index = request->index;
    out->subIndex = request->subIndex;
    out->flags = request->pointFlags;
  }
  // Every point of index 128 is a parameter of the unit's own block, which
  // the bus knows only as a whole: it is read with 0x72 and written with 0x92,
  // whose headers name no parameter. Such a point must share the unit's block
  // element, where a reply can find it and a write finds its record.
  if (out->index == kUnitBlockIndex) {
    out->group = 255;
    out->flags |= kWholeBlock;
  }

  if ((out->flags & kWholeBlock) != 0 && expandBlock != 0) {
    out->subIndex = 255;
    out->length = BlockSize(out->index);
  } else {
    out->length = FindTemplate(out->index, out->subIndex)->size;
  }
}
