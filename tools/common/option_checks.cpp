#include "option_checks.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace toolcli {

CLI::Validator Check(std::function<std::string(const std::string&)> reason) {
  // No description: the help shows the option's own type name, and the
  // option's text tells the range.
  return CLI::Validator([reason = std::move(reason)](std::string& text) { return reason(text); },
                        "", "");
}

bool ParseWhole(const std::string& text, uint64_t maximum, uint64_t* out) {
  if (text.empty() || text.size() > 19) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  const uint64_t v = std::strtoull(text.c_str(), nullptr, 10);
  if (v > maximum) return false;
  *out = v;
  return true;
}

bool ParseNumber(const std::string& text, double* out) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

std::string ListOfWords(const std::vector<std::string>& words) {
  std::string list;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) list += i + 1 == words.size() ? " or " : ", ";
    list += words[i];
  }
  return list;
}

CLI::Validator WholeNumber(uint64_t minimum, uint64_t maximum) {
  return Check([minimum, maximum](const std::string& text) -> std::string {
    uint64_t v = 0;
    if (ParseWhole(text, maximum, &v) && v >= minimum) return "";
    return "a whole number " + std::to_string(minimum) + "-" + std::to_string(maximum) + ", not '" +
           text + "'";
  });
}

CLI::Validator Number(double minimum, double maximum, const std::string& what,
                      bool minimumAllowed) {
  return Check([minimum, maximum, what, minimumAllowed](const std::string& text) -> std::string {
    double v = 0;
    if (ParseNumber(text, &v) && (minimumAllowed ? v >= minimum : v > minimum) && v <= maximum) {
      return "";
    }
    return what + ", not '" + text + "'";
  });
}

CLI::Validator OneOf(const std::vector<std::string>& words) {
  return Check([words](const std::string& text) -> std::string {
    for (const auto& w : words) {
      if (w == text) return "";
    }
    return ListOfWords(words) + ", not '" + text + "'";
  });
}

CLI::Validator KeyValue() {
  return Check([](const std::string& text) -> std::string {
    const size_t eq = text.find('=');
    if (eq != std::string::npos && eq > 0) return "";
    return "KEY=VALUE, not '" + text + "'";
  });
}

}  // namespace toolcli
