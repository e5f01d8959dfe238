#include "output/result_codes.h"

#include <hostcomm/host.h>

#include <cstdio>

namespace poll {
namespace {

std::string PortLibraryMeaning(int32_t result) {
  if (result > 0 && result <= 0x7FFF) {
    std::string text = hostcomm::PortErrorText(static_cast<int16_t>(result));
    if (!text.empty()) return "port error: " + text;
  }
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "port library error 0x%lx",
                static_cast<unsigned long>(result));
  return buffer;
}

}  // namespace

std::string ResultMeaning(int32_t result) {
  switch (result) {
    case 0:
      return "success";
    case 5:
      return "receive buffer found full";
    case 9:
      return "the unit-type database was not loaded";
    case 15:
      return "command not supported";
    case 16:
      return "a timer was not created";
    case 17:
      return "all 128 channel slots are in use";
    case 18:
      return "channel out of range or not open";
    case 19:
      return "the request to withdraw was not waiting";
    case 20:
      return "the port took fewer bytes than a frame holds";
    case 21:
      return "no reply after the allowed resends";
    case 22:
      return "bad unit: address not of the form number:number, or the unit not in use";
    case 23:
      return "unit forced off-line, or a unit request that got no reply";
    case 26:
      return "no free entry in the unit table";
    case 30:
      return "the value's last request failed";
    case 32:
      return "with TagDebugMode set, the value has not been received";
    case 34:
      return "the receive function was refused by the port library";
    case 36:
      return "the write conversion refused the value";
    case 257:
      return "out of memory";
    default:
      break;
  }
  return PortLibraryMeaning(result);
}

std::string OpenResultMeaning(int32_t result) {
  switch (result) {
    case 0:
    case 9:
    case 16:
    case 17:
    case 34:
      return ResultMeaning(result);
    default:
      break;
  }
  return PortLibraryMeaning(result);
}

std::string HostResultMeaning(int16_t hostResult) {
  switch (hostResult) {
    case 0:
      return "completed";
    case 8200:
      return "completed with an error";
    case 8194:
      return "given back by the driver without completion";
    case 1:
      return "board message";
    default:
      return "unknown host code";
  }
}

}  // namespace poll
