#include "log.h"

#include <cstdio>
#include <functional>

#include "hostcomm/host.h"

namespace hostcomm {
namespace {

std::function<void(const std::string&)>& Sink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

}  // namespace

void SetLogSink(std::function<void(const std::string&)> sink) { Sink() = std::move(sink); }

void Log(const std::string& line) {
  if (Sink()) {
    Sink()(line);
    return;
  }
  std::fprintf(stderr, "hostcomm: %s\n", line.c_str());
}

}  // namespace hostcomm
