#include "korvane_sim/frame_codec.h"

namespace korvane_sim {
namespace {

// Longer than any frame the bus allows (18-byte header, 111 data bytes, all
// doubled), so that a lost end marker does not make a frame grow without end.
constexpr size_t kLongestRaw = 300;

}  // namespace

void FrameDecoder::Reset() {
  state_ = State::Hunt;
  raw_.clear();
  body_.clear();
}

void FrameDecoder::Finish(ReceivedFrame::Status status) {
  if (keptCount_ == kept_.size()) kept_.emplace_back();
  ReceivedFrame& frame = kept_[keptCount_++];
  // Copies into the kept frame's room: the buffers keep theirs for the next
  // frame.
  frame.raw.assign(raw_.begin(), raw_.end());
  frame.body.assign(body_.begin(), body_.end());
  if (status == ReceivedFrame::Status::Good) {
    if (frame.body.size() < 3) {
      status = ReceivedFrame::Status::TooShort;
    } else if (XorChecksum(frame.body) != 0) {
      // The checksum byte folded into the XOR leaves zero for a good frame.
      status = ReceivedFrame::Status::BadChecksum;
    }
  }
  frame.status = status;
  raw_.clear();
  body_.clear();
}

std::vector<ReceivedFrame> FrameDecoder::Feed(std::span<const uint8_t> bytes) {
  const std::span<const ReceivedFrame> frames = FeedKept(bytes);
  return {frames.begin(), frames.end()};
}

std::span<const ReceivedFrame> FrameDecoder::FeedKept(std::span<const uint8_t> bytes) {
  keptCount_ = 0;
  for (uint8_t b : bytes) {
    switch (state_) {
      case State::Hunt:
        if (b == kDle) {
          state_ = State::HuntDle;
        } else {
          ++noise_;
        }
        break;
      case State::HuntDle:
        if (b == kStartCode) {
          raw_ = {kDle, kStartCode};
          body_.clear();
          state_ = State::Body;
        } else if (b != kDle) {
          noise_ += 2;
          state_ = State::Hunt;
        } else {
          ++noise_;  // the first of two DLEs was noise; the second may start a frame
        }
        break;
      case State::Body:
        raw_.push_back(b);
        if (b == kDle) {
          state_ = State::BodyDle;
        } else {
          body_.push_back(b);
        }
        if (raw_.size() > kLongestRaw) {
          Finish(ReceivedFrame::Status::Damaged);
          state_ = State::Hunt;
        }
        break;
      case State::BodyDle:
        raw_.push_back(b);
        if (b == kDle) {
          body_.push_back(kDle);
          state_ = State::Body;
        } else if (b == kEndCode) {
          Finish(ReceivedFrame::Status::Good);
          state_ = State::Hunt;
        } else if (b == kStartCode) {
          raw_.resize(raw_.size() - 2);
          Finish(ReceivedFrame::Status::Damaged);
          raw_ = {kDle, kStartCode};
          state_ = State::Body;
        } else {
          Finish(ReceivedFrame::Status::Damaged);
          state_ = State::Hunt;
        }
        break;
    }
  }
  return {kept_.data(), keptCount_};
}

}  // namespace korvane_sim
