// Placeholders until the parameter model lands.
#include "params/conversion.h"
#include "params/point_address.h"
#include "params/unit_types.h"
#include "entry/driver_entry.h"

ParameterTemplate templateTable[kMaxTemplates];
int16_t templateCount;
IndexEntry indexTable[256];
PrefixRecord prefixTable[kMaxPrefixes];
int16_t prefixCount;

int16_t LoadUnitTypeDatabase() { return 1; }
const ParameterTemplate* FindTemplate(uint8_t, uint8_t) {
  static const ParameterTemplate empty = {};
  return &empty;
}
const char* FindPrefix(uint8_t) { return nullptr; }
uint8_t BlockSize(uint8_t) { return 0; }
uint8_t DataTypeSize(uint8_t) { return 0; }
void DecodePointAddress(const DCB*, const ChannelState*, int16_t, PointAddress* out) { *out = {}; }
void FormatPointText(DCB* request) {
  request->result = 15;
  CompleteRequest(request);
}
int16_t ConvertForRead(DCB*, const CacheElement*, const PointAddress&) { return 0; }
void DecodeValueField(uint8_t*, int, uint16_t) {}
float DecodeFixedPoint(int16_t) { return 0; }
uint16_t ConvertForWrite(const CacheElement*, const WriteChunk*, uint8_t*, int, const DCB*) { return 0; }
uint16_t EncodeValueField(int, int, uint8_t*, const uint8_t*, const uint8_t*, int, int) { return 0; }
int16_t EncodeFixedPoint(float) { return 0; }
