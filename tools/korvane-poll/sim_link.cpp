#include "sim_link.h"

namespace poll {

std::unique_ptr<SimLink> SimLink::Start(const std::string&, const std::string&,
                                        std::string* error) {
  *error = "the in-process simulator is not part of this build";
  return nullptr;
}

}  // namespace poll
