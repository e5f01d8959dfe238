// The session's channel: opened on its port (OpenChannel, the port's
// settings, InitChannel and, for TCP, the connection), and closed again.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli/exit_codes.h"
#include "output/result_codes.h"
#include "session/dcb_fields.h"
#include "session/port_settings.h"
#include "session/rs485.h"
#include "session/session.h"
#include "session/sim_link.h"

namespace poll {
namespace {

// The loop port on which the in-process simulator answers.
constexpr const char* kSimLoop = "korvane-sim";

// The reason of the driver's message of a failed open ("Error 0x9 on
// opening 'PORT': REASON"), from the host's log lines; "" when none said.
std::string OpenErrorReason(const std::vector<std::string>& messages, int32_t result) {
  char head[40];
  std::snprintf(head, sizeof head, "Error 0x%lx on opening '",
                static_cast<unsigned long>(static_cast<uint32_t>(result)));
  for (const std::string& line : messages) {
    const size_t at = line.find(head);
    if (at == std::string::npos) continue;
    const size_t end = line.find("': ", at + std::strlen(head));
    if (end != std::string::npos) return line.substr(end + 3);
  }
  return "";
}

}  // namespace

bool Session::PortName(const PortAddress& port, std::string* hostName, std::string* error) {
  switch (port.kind) {
    case PortKind::Sim:
      sim_.reset();
      sim_ = SimLink::Start(kSimLoop, port.simConfig, databasePath_, clock_.Now(), error);
      if (!sim_) return false;
      *hostName = std::string("loop:") + kSimLoop;
      return true;
    case PortKind::Tcp:
      *hostName = "tcp:" + port.host + ":" + std::to_string(port.tcpPort);
      return true;
    case PortKind::Serial:
      if (port.rs485 && !EnableRs485(port.device, error)) return false;
      *hostName = "serial:" + port.device + ":" + port.serial.Text();
      return true;
  }
  return true;
}

int32_t Session::InitChannel() {
  if (trace_) {
    // Alarm events alone come with mode 2; the mode asked for wins.
    channel_->SetDebug(static_cast<uint8_t>(options_.traceMode.value_or(2)));
  }
  const uint32_t hostPolls = driver_->Info()->hostPolls;
  if (hostPolls != 0) {
    hostcomm::SetPoll(hostPolls, [this] {
      if (channel_) channel_->Poll();
    });
  }
  return channel_->Start();
}

Json Session::OpenFailed(Json r, const PortAddress& port, const std::string& step, int32_t result,
                         int* exitCode) {
  r["status"] = StatusOf(result);
  r["result"] = result;
  r["hostResult"] = 8200;
  // A database the driver refuses: its message says why.
  const std::string reason = OpenErrorReason(messages_, result);
  const std::string meaning = OpenResultMeaning(result) + (reason.empty() ? "" : ": " + reason);
  r["meaning"] = meaning;
  if (!reason.empty()) r["reason"] = reason;
  channel_.reset();
  hostcomm::SetPoll(0, nullptr);
  *exitCode = kExitSetup;
  r["error"] = step + " failed on port " + port.Text() + ": " + meaning;
  if (!messages_.empty()) r["messages"] = messages_;
  return r;
}

Json Session::Open(const std::string& portText, int* exitCode) {
  *exitCode = kExitOk;
  std::string text = !portText.empty() ? portText : (options_.port.empty() ? "sim" : options_.port);
  std::string error;
  if (channel_) {
    *exitCode = kExitUsage;
    return Refusal("open", "a channel is open on " + portText_ + ": close it first");
  }
  auto parsed = ParsePortAddress(text, &error);
  if (!parsed) {
    *exitCode = kExitUsage;
    return Refusal("open", error);
  }
  std::string hostName;
  if (!PortName(*parsed, &hostName, &error)) {
    *exitCode = kExitSetup;
    return Refusal("open", error);
  }
  messages_.clear();
  Json r = Base("open");
  r["port"] = parsed->Text();
  channel_ = std::make_unique<hostcomm::Channel>(*driver_, hostName, options_.unitTableSize);
  if (!channel_->openError().empty()) {
    error = channel_->openError();
    channel_.reset();
    *exitCode = kExitSetup;
    return Refusal("open", error);
  }
  int32_t result = channel_->openResult();
  if (result == 0 && !options_.portSettings.empty() && !SetPortSettings(parsed->kind, &error)) {
    channel_->Close();
    channel_.reset();
    *exitCode = kExitSetup;
    return Refusal("open", error);
  }
  if (result != 0) return OpenFailed(r, *parsed, "OpenChannel", result, exitCode);
  result = InitChannel();
  if (result == 0 && parsed->kind == PortKind::Tcp && !WaitForConnection(&error)) {
    channel_->Close();
    channel_.reset();
    hostcomm::SetPoll(0, nullptr);
    *exitCode = kExitSetup;
    Json refusal = Refusal("open", error);
    refusal["port"] = parsed->Text();
    if (!messages_.empty()) refusal["messages"] = messages_;
    return refusal;
  }
  if (result != 0) {
    channel_->Close();
    return OpenFailed(r, *parsed, "InitChannel", result, exitCode);
  }
  r["status"] = StatusOf(result);
  r["result"] = result;
  r["hostResult"] = 0;
  r["meaning"] = Meaning(result);
  r["channel"] = channel_->slot();
  r["driver"] = std::string(driver_->Info()->title,
                            strnlen(driver_->Info()->title, sizeof driver_->Info()->title));
  portText_ = parsed->Text();
  return r;
}

bool Session::SetPortSettings(PortKind kind, std::string* error) {
  const auto& names = PortSettingNames(kind);
  for (const auto& setting : options_.portSettings) {
    if (std::find(names.begin(), names.end(), setting.first) == names.end()) {
      *error = "this kind of port takes no setting " + setting.first;
      return false;
    }
  }
  const int16_t handle = channel_->PortHandle();
  if (handle == 0) {
    *error = "the channel's port cannot be found";
    return false;
  }
  return ApplyPortSettings(handle, options_.portSettings, error);
}

bool Session::WaitForConnection(std::string* error) {
  // Units are taken into use only once the connection stands: a request
  // written to a port that is not connected yet would only fail.
  const int16_t handle = channel_->PortHandle();
  const uint32_t limit = static_cast<uint32_t>(options_.timeoutSeconds * 1000.0);
  const uint32_t start = clock_.Now();
  while (PortParameter(handle, "CONNECTED") != "1") {
    if (clock_.Now() - start >= limit || !Pass(kStepMs)) {
      *error = Interrupted() ? "interrupted while connecting"
                             : "no connection within " + std::to_string(limit / 1000) +
                                   " s (nothing listening there?)";
      return false;
    }
  }
  return true;
}

Json Session::Close() {
  if (!channel_) return Refusal("close", "no channel is open");
  WithdrawAll("the channel closes");
  channel_->Close();
  channel_.reset();
  hostcomm::SetPoll(0, nullptr);
  retired_.clear();
  entries_.clear();
  Json r = Base("close");
  r["port"] = portText_;
  r["status"] = "ok";
  r["result"] = 0;
  r["hostResult"] = 0;
  return r;
}

}  // namespace poll
