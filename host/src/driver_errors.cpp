// The port library's error notice: the driver tells of every request it
// completed with a non-zero result.
#include "hostcomm.h"
#include "hostcomm/host.h"
#include "log.h"
#include "reset.h"

namespace hostcomm {
namespace {

std::vector<DriverErrorRecord>& State() {
  static std::vector<DriverErrorRecord> errors;
  return errors;
}

}  // namespace

void ResetDriverErrors() { State().clear(); }
const std::vector<DriverErrorRecord>& DriverErrors() { return State(); }

}  // namespace hostcomm

extern "C" void NoteDriverError(DCB* request) {
  if (request == nullptr) return;
  hostcomm::DriverErrorRecord r{request->commandCode, request->channel, request->unit,
                                request->result};
  hostcomm::Log("driver error: command " + std::to_string(r.command) + " channel " +
                std::to_string(r.channel) + " unit " + std::to_string(r.unit) + " result " +
                std::to_string(r.result));
  hostcomm::State().push_back(r);
}
