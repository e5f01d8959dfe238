// The simulator's end of the soak's TCP line: a listener on a free port of
// 127.0.0.1 and the one connection it has accepted, non-blocking, on BSD
// sockets or Winsock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace e2e {

class SoakSocket {
 public:
  // Throws std::runtime_error when no listener can be had.
  SoakSocket();
  ~SoakSocket();
  SoakSocket(const SoakSocket&) = delete;
  SoakSocket& operator=(const SoakSocket&) = delete;

  // "127.0.0.1:PORT", the port actually bound.
  const std::string& where() const { return where_; }
  bool Connected() const;
  // Takes a waiting connection; false when none waits.
  bool Accept();
  // Bytes the driver's side sent, up to room: how many (0 when none wait).
  // Closes the connection when the other side has closed it or it broke.
  size_t Receive(uint8_t* buffer, size_t room);
  // Writes all bytes, waiting a little while the other side is slow; false
  // when it does not take them.
  bool Send(const uint8_t* bytes, size_t length);
  void Close();

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
  std::string where_;
};

}  // namespace e2e
