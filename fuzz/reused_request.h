// A request block made once and handed to the driver again and again, each
// time as it was when made: its DCB and data area as filled in, no
// completions. For the commands the driver carries out at once, which never
// stay with it, so that an input does not pay for a new block with each.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "hostcomm/host.h"

namespace fuzz {

class ReusedRequest {
 public:
  explicit ReusedRequest(std::unique_ptr<hostcomm::Request> made)
      : request_(std::move(made)), dcb_(request_->dcb), data_(request_->data) {}

  // The block as it was made; the caller fills in what differs and submits.
  hostcomm::Request& Fresh() {
    if (request_->Busy()) {
      std::fprintf(stderr, "fuzz harness: a reused request is still with the driver\n");
      std::abort();
    }
    request_->dcb = dcb_;
    std::copy(data_.begin(), data_.end(), request_->data.begin());
    request_->completions = 0;
    return *request_;
  }

 private:
  std::unique_ptr<hostcomm::Request> request_;
  DCB dcb_;
  hostcomm::Bytes data_;
};

}  // namespace fuzz
