// A run of points of one block on the command line: "SP1.0-SP1.5",
// "[4]01.0-[4]01.3", "12/0.1-12/0.4": both ends the same but for the
// sub-index, which runs from the first to the last.
#pragma once

#include <string>
#include <vector>

namespace poll {

// The point texts a word stands for: itself when it is no range, else each
// point of the range in order. False with the reason for a range that is
// not one.
bool ExpandPointRange(const std::string& text, std::vector<std::string>* points,
                      std::string* error);

}  // namespace poll
