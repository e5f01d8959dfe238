// korvane-sim's event loop: one line (TCP or pty), the control inputs, the
// simulator's clock, and the signals that end it.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "korvane_sim/simulator.h"

struct ServeSettings {
  bool pty = false;
  std::string listen;
  bool allowRemote = false;
  std::string control;
  bool readStdin = true;
  // Sees every byte on the line: toDriver false for what the driver sent.
  std::function<void(bool toDriver, std::span<const uint8_t> bytes, korvane_sim::SimTime now)> tap;
};

// Runs until SIGINT or SIGTERM; throws std::runtime_error when a line or
// the control port cannot be opened.
void Serve(korvane_sim::Simulator& simulator, const ServeSettings& settings);
