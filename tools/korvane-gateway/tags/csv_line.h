// One line of a CSV file split into its fields: commas separate them, a
// field in double quotes may hold commas and doubled quotes ("a ""b""").
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace gateway {

// The fields of the line, each trimmed of the blanks around it; nothing
// with the reason when a quote is left open or text follows a closing one.
std::optional<std::vector<std::string>> SplitCsvLine(const std::string& line, std::string* error);

}  // namespace gateway
