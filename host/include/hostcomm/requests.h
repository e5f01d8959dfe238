// Request blocks filled in the way the driver reads them, not yet handed
// over. A host program, the tests and the fuzz targets build every request
// here, so that they all speak to the driver with the same fields.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hostcomm/host.h"

namespace hostcomm::requests {

// The point a read or write names.
struct Point {
  int16_t unit;
  uint8_t index;
  uint8_t group;
  uint8_t subIndex;
};

// Command 0: the host's service function in the data area.
std::unique_ptr<Request> HandOver(HostService service);
// Command 1 on a block and unit table the caller owns. Null, with the reason
// in *error when given, for a port name longer than the record holds (115
// characters and the terminator): a name cut to fit would open another port
// and lose the settings behind the cut.
std::unique_ptr<Request> OpenChannel(void* block, UnitRecord* units, int16_t unitCount,
                                     const std::string& port, uint16_t portWord = 0,
                                     std::string* error = nullptr);
// A command that names only the channel (2, 8, 11, 12, ...), data area empty.
std::unique_ptr<Request> ForChannel(int8_t command, int16_t channel);
// A command that names a unit of the channel (10, 17), data area empty.
std::unique_ptr<Request> ForUnit(int8_t command, int16_t channel, int16_t unit);
// Command 3. The address text travels behind the parameter record in the
// same data area, so that it lives exactly as long as the request.
std::unique_ptr<Request> InitUnit(int16_t channel, const std::string& address);
std::unique_ptr<Request> Read(int16_t channel, const Point& p, uint8_t valueType, uint8_t flags,
                              uint16_t dataSize);
// The value bytes fill the data area (at most 0xffff of them).
std::unique_ptr<Request> Write(int16_t channel, const Point& p, uint8_t valueType,
                               const Bytes& value, int16_t bitCount, uint8_t flags);
// Command 7 travels in the block of the request it cancels.
void MakeCancel(Request& waiting);
// Command 14; reset asks the driver to clear the counters after the copy.
std::unique_ptr<Request> Statistics(int16_t channel, bool reset);
StatisticsRecord StatisticsOf(const Request& answered);
// Command 15: the trace mode in the unit field, the debug function in the
// four bytes of the completion field (null: no function).
std::unique_ptr<Request> DebugOutput(int16_t channel, uint8_t mode, DebugFunction fn);

}  // namespace hostcomm::requests
