// The simulator's ends of a real line on POSIX systems: a TCP listener on a
// loopback address, and a pseudo-terminal whose other side a serial port of
// the host can open.
#pragma once

#include <string>
#include <string_view>

namespace korvane_sim {

// Owns a file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release();
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

class TcpListener {
 public:
  // "127.0.0.1:20700", "localhost:20700", ":20700" (loopback), port 0 for
  // any free port. A non-loopback address needs allowRemote. Throws
  // std::runtime_error with the reason.
  static TcpListener Listen(std::string_view hostPort, bool allowRemote);
  int fd() const { return fd_.get(); }
  // "127.0.0.1:20700", with the port actually bound.
  const std::string& where() const { return where_; }
  // A waiting connection (non-blocking, TCP_NODELAY), or an empty fd.
  UniqueFd Accept() const;

 private:
  UniqueFd fd_;
  std::string where_;
};

class Pty {
 public:
  // A raw pseudo-terminal; path() names the side a serial port opens. The
  // simulator keeps that side open too, so that the line survives the
  // driver closing and reopening it. Throws std::runtime_error.
  static Pty Open();
  int master() const { return master_.get(); }
  const std::string& path() const { return path_; }
  // When more than limit bytes wait unread on the serial side (nobody has it
  // open, or nobody reads), drops them so that a driver opening it later
  // does not read a backlog of stale frames. Returns how many were dropped.
  size_t DropUnread(size_t limit) const;

 private:
  UniqueFd master_;
  UniqueFd slave_;
  std::string path_;
};

// Writes everything, waiting up to timeoutMs in all while the descriptor
// would block; false when the other side is gone or does not take the bytes
// in time (what was not written is lost).
bool WriteAll(int fd, const unsigned char* bytes, size_t length, int timeoutMs);

}  // namespace korvane_sim
