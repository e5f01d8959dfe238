// Conversions between raw parameter records and the host's value types.
#pragma once

#include <cstdint>

#include "records/cache_element.h"
#include "records/parameter_model.h"

// 1 when a value was delivered into the request's data area (a unit request:
// when the element holds a valid value), 0 when nothing was delivered.
int16_t ConvertForRead(DCB* request, const CacheElement* element, const PointAddress& point);
void DecodeValueField(uint8_t* staging, int encoding, uint16_t field);
float DecodeFixedPoint(int16_t raw);

// The bytes to send for a write into out (room bytes, at least 18); 0 when the
// value cannot be converted or the chunk carries none.
uint16_t ConvertForWrite(const CacheElement* element, const WriteChunk* chunk, uint8_t* out,
                         int room, const DCB* request);
uint16_t EncodeValueField(int fieldOffset, int encoding, uint8_t* out, const uint8_t* raw,
                          const uint8_t* value, int valueLength, int recordLength);
int16_t EncodeFixedPoint(float x);
// True for the values the fixed-point field can hold: -1024 up to just below
// 1024. NaN and the infinities are outside.
bool FixedPointInRange(float x);
