#include "korvane_decode/capture_frames.h"

#include <map>

#include "korvane_decode/tcp_streams.h"

namespace korvane_decode {
namespace {

std::optional<std::vector<CapturedFrame>> User0Frames(const CaptureRecords& records,
                                                      std::string* error) {
  std::vector<CapturedFrame> frames;
  for (const CaptureRecord& r : records.records) {
    auto f = ReadUser0Record(r, frames.size() + 1, error);
    if (!f) return std::nullopt;
    frames.push_back(std::move(*f));
  }
  return frames;
}

// The byte streams cut into frames, one cutter for each direction of each
// connection.
class StreamFrames {
 public:
  void Add(const StreamPiece& piece) {
    for (Bytes& raw : cutters_[Key(piece)].Feed(piece.bytes)) {
      Emit(piece.direction, piece.at, std::move(raw));
    }
  }
  std::vector<CapturedFrame> Finish(WallTime at) {
    for (auto& [key, cutter] : cutters_) {
      if (auto rest = cutter.Flush()) Emit(static_cast<Direction>(key.second), at, *rest);
    }
    return std::move(frames_);
  }

 private:
  static std::pair<size_t, int> Key(const StreamPiece& p) {
    return {p.connection, static_cast<int>(p.direction)};
  }
  void Emit(Direction d, WallTime at, Bytes raw) {
    CapturedFrame f;
    f.capture.direction = d;
    f.at = at;
    f.raw = std::move(raw);
    frames_.push_back(std::move(f));
  }
  std::map<std::pair<size_t, int>, FrameCutter> cutters_;
  std::vector<CapturedFrame> frames_;
};

}  // namespace

bool LooksLikePcapng(std::span<const uint8_t> head) {
  return head.size() >= 4 && head[0] == 0x0A && head[1] == 0x0D && head[2] == 0x0D &&
         head[3] == 0x0A;
}

std::optional<std::vector<CapturedFrame>> FramesOfCapture(const CaptureRecords& records,
                                                          const CaptureOptions& options,
                                                          std::string* error) {
  if (records.linkType == kLinkTypeUser0) return User0Frames(records, error);
  const auto layer = LinkLayerOf(records.linkType);
  if (!layer) {
    *error = "link type " + std::to_string(records.linkType) +
             " is not read (USER0, Ethernet, loopback, Linux cooked, raw IP)";
    return std::nullopt;
  }
  TcpStreams streams(options.tcpPort);
  StreamFrames frames;
  WallTime last{};
  for (const CaptureRecord& r : records.records) {
    last = r.at;
    for (const StreamPiece& piece : streams.Add(*layer, r.at, r.bytes)) frames.Add(piece);
  }
  for (const StreamPiece& piece : streams.Finish(last)) frames.Add(piece);
  if (streams.segments() == 0) {
    *error = options.tcpPort
                 ? "no TCP segment of port " + std::to_string(*options.tcpPort) + " in the capture"
                 : std::string("no TCP segment in the capture");
    return std::nullopt;
  }
  return frames.Finish(last);
}

}  // namespace korvane_decode
