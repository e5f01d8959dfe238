// Checks of option values that read the same in every tool: each names what
// it wants and quotes what it got ("--units: a whole number 1-255, not '0'").
// They run before CLI11 converts the text, so a conversion never fails.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace toolcli {

// A check from a function that gives the reason, or "" when the text is good.
CLI::Validator Check(std::function<std::string(const std::string&)> reason);

// Decimal digits only, from minimum to maximum.
CLI::Validator WholeNumber(uint64_t minimum, uint64_t maximum);
// A finite decimal number up to maximum, from minimum on (or above it when
// minimum itself is not allowed); what: how the reason names it ("seconds
// above 0").
CLI::Validator Number(double minimum, double maximum, const std::string& what,
                      bool minimumAllowed = true);
// One of the words, exactly.
CLI::Validator OneOf(const std::vector<std::string>& words);
// KEY=VALUE with a key that is not empty.
CLI::Validator KeyValue();

// The text as a whole number up to maximum, for the checks above and for
// texts that are not options.
bool ParseWhole(const std::string& text, uint64_t maximum, uint64_t* out);
bool ParseNumber(const std::string& text, double* out);
// "a, b or c"
std::string ListOfWords(const std::vector<std::string>& words);

}  // namespace toolcli
