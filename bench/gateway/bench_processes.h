// The programs of the gateway's benchmark: started as child processes on
// loopback ports, ended when their handle goes, and what the benchmark
// reads of them (CPU time, messages counted).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct mosquitto;

namespace gatewaybench {

int FreePort();

class Child {
 public:
  Child(const std::string& path, const std::vector<std::string>& args);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  int pid() const { return pid_; }
  // User and system CPU seconds of the process so far.
  double CpuSeconds() const;

 private:
  int pid_ = -1;
};

// Counts the messages published under a topic filter.
class Counter {
 public:
  Counter(int port, const std::string& filter);
  ~Counter();
  Counter(const Counter&) = delete;
  Counter& operator=(const Counter&) = delete;
  uint64_t count() const { return count_; }

 private:
  mosquitto* client_ = nullptr;
  std::atomic<uint64_t> count_{0};
};

}  // namespace gatewaybench
