// The scan's probe on the bare port (session/unit_probe.h): the port opened
// by the poller itself, before any channel, each address asked for its unit
// block, and the port closed again for the driver to open.
#include <array>

#include "hostcomm.h"
#include "output/result_codes.h"
#include "session/port_settings.h"
#include "session/session.h"
#include "session/unit_probe.h"

namespace poll {
namespace {

// Bytes taken from the port at one read, and reads at one step at most: a
// line that never stops sending cannot hold the probe.
constexpr uint16_t kReadChunk = 512;
constexpr int kReadsPerStep = 64;

BusAddress OwnAddress() {
  // The driver's own address on the bus, as its setting gives it.
  BusAddress own{0, 10, false};
  BusAddress configured;
  if (ParseBusAddress(ProfileGetString("KORVANE", "DHCaddress", "0:10"), &configured)) {
    own = configured;
  }
  own.g = false;
  return own;
}

// Everything the port holds now, fed to the reply watcher; its link
// acknowledgements go back on the line.
void TakeReplies(int16_t handle, ProbeReply& reply) {
  std::array<uint8_t, kReadChunk> buffer{};
  for (int reads = 0; reads < kReadsPerStep; ++reads) {
    uint16_t count = kReadChunk;
    if (PortRead(handle, buffer.data(), &count) != 0 || count == 0) return;
    korvane_bus::Bytes acks;
    reply.Feed(std::span<const uint8_t>(buffer.data(), count), &acks);
    if (!acks.empty()) PortWrite(handle, acks.data(), static_cast<uint16_t>(acks.size()));
  }
}

}  // namespace

bool Session::ProbeOne(int16_t handle, const std::string& address, uint32_t timeoutMs, int tries,
                       uint8_t* sequence, ProbeOutcome* out) {
  out->address = address;
  BusAddress unit;
  if (!ParseBusAddress(address, &unit)) return true;
  const BusAddress own = OwnAddress();
  const uint32_t start = clock_.Now();
  for (int attempt = 0; attempt < tries && !out->answered; ++attempt) {
    *sequence = NextSequence(*sequence);
    ProbeReply reply(unit, own);
    const korvane_bus::Bytes frame = UnitBlockRead(*sequence, unit, own);
    PortWrite(handle, frame.data(), static_cast<uint16_t>(frame.size()));
    ++out->tries;
    const uint32_t sent = clock_.Now();
    while (!reply.Answered() && clock_.Now() - sent < timeoutMs) {
      if (!Pass(kStepMs)) return false;
      TakeReplies(handle, reply);
    }
    out->answered = reply.Answered();
  }
  out->ms = clock_.Now() - start;
  out->time = Stamp();
  return true;
}

bool Session::ProbeUnits(const std::vector<std::string>& addresses, uint32_t timeoutMs, int tries,
                         std::vector<ProbeOutcome>* outcomes, std::string* error) {
  std::string text = options_.port.empty() ? "sim" : options_.port;
  auto parsed = ParsePortAddress(text, error);
  std::string hostName;
  if (!parsed || !PortName(*parsed, &hostName, error)) return false;
  int16_t handle = 0;
  uint16_t word = 0;
  int16_t rc = PortOpen(hostName.c_str(), &handle, &word);
  if (rc == 0 && !options_.portSettings.empty() &&
      !ApplyPortSettings(handle, options_.portSettings, error)) {
    hostcomm::ClosePort(handle);
    return false;
  }
  if (rc == 0) rc = PortStart(&handle);
  if (rc != 0) {
    if (handle != 0) hostcomm::ClosePort(handle);
    *error = "probe: port " + parsed->Text() + ": " + hostcomm::PortErrorText(rc);
    return false;
  }
  const uint32_t limit = static_cast<uint32_t>(options_.timeoutSeconds * 1000.0);
  const uint32_t start = clock_.Now();
  bool ok = true;
  while (ok && parsed->kind == PortKind::Tcp && PortParameter(handle, "CONNECTED") != "1") {
    ok = clock_.Now() - start < limit && Pass(kStepMs);
    if (!ok) *error = "probe: port " + parsed->Text() + ": no connection";
  }
  uint8_t sequence = 0;
  for (size_t i = 0; ok && i < addresses.size(); ++i) {
    ProbeOutcome outcome;
    ok = ProbeOne(handle, addresses[i], timeoutMs, tries, &sequence, &outcome);
    if (ok) outcomes->push_back(outcome);
    if (!ok && error->empty()) *error = "interrupted";
  }
  hostcomm::ClosePort(handle);
  return ok;
}

}  // namespace poll
