#include "korvane_bus/deframer.h"

#include <utility>

namespace korvane_bus {

void Deframer::Hunt(uint8_t b) {
  if (b == kDle) {
    state_ = State::HuntDle;
  } else {
    ++noise_;
  }
}

void Deframer::HuntDle(uint8_t b) {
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
}

bool Deframer::BodyDle(uint8_t b) {
  if (b == kDle) {
    body_.push_back(kDle);
    state_ = State::Body;
    return false;
  }
  if (b == kStartCode) {
    raw_.resize(raw_.size() - 2);
    Finish(CutFrame::Status::Damaged);
    raw_ = {kDle, kStartCode};
    state_ = State::Body;
    return true;
  }
  Finish(b == kEndCode ? CutFrame::Status::Good : CutFrame::Status::Damaged);
  state_ = State::Hunt;
  return true;
}

bool Deframer::Push(uint8_t b) {
  switch (state_) {
    case State::Hunt:
      Hunt(b);
      return false;
    case State::HuntDle:
      HuntDle(b);
      return false;
    case State::Body:
      raw_.push_back(b);
      if (b == kDle) {
        state_ = State::BodyDle;
      } else {
        body_.push_back(b);
      }
      break;
    case State::BodyDle:
      raw_.push_back(b);
      if (BodyDle(b)) return true;
      break;
  }
  if (raw_.size() > kLongestRawFrame) {
    Finish(CutFrame::Status::Damaged);
    state_ = State::Hunt;
    return true;
  }
  return false;
}

void Deframer::Finish(CutFrame::Status status) {
  // The finished frame takes the buffers, the next frame those of the one
  // before: their room is used again.
  std::swap(done_.raw, raw_);
  std::swap(done_.body, body_);
  raw_.clear();
  body_.clear();
  if (status == CutFrame::Status::Good) {
    if (done_.body.size() < 3) {
      status = CutFrame::Status::TooShort;
    } else if (XorChecksum(done_.body) != 0) {
      // The checksum byte folded into the XOR leaves zero for a good frame.
      status = CutFrame::Status::BadChecksum;
    }
  }
  done_.status = status;
}

std::vector<CutFrame> Deframer::Feed(std::span<const uint8_t> bytes) {
  const std::span<const CutFrame> frames = FeedKept(bytes);
  return {frames.begin(), frames.end()};
}

std::span<const CutFrame> Deframer::FeedKept(std::span<const uint8_t> bytes) {
  keptCount_ = 0;
  for (uint8_t b : bytes) {
    if (!Push(b)) continue;
    if (keptCount_ == kept_.size()) kept_.emplace_back();
    // A swap, not a copy: done_ takes the kept frame's old buffers.
    std::swap(kept_[keptCount_++], done_);
  }
  return {kept_.data(), keptCount_};
}

void Deframer::Reset() {
  state_ = State::Hunt;
  raw_.clear();
  body_.clear();
}

}  // namespace korvane_bus
