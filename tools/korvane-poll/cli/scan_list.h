// The addresses of a bus scan: entries separated by commas, each a single
// address or two joined by a dash, as the driver's off-line list writes
// them ("1:1-1:32,2:5g"). A g mark on an entry marks every address it
// covers.
#pragma once

#include <string>
#include <vector>

namespace poll {

// The addresses in the order given, each variant once (1:2 and 1:2g are both
// asked), written "network:node" with the g mark where the entry had one;
// false with the reason for a list that cannot be read.
bool ParseScanList(const std::string& text, std::vector<std::string>* addresses,
                   std::string* error);

}  // namespace poll
