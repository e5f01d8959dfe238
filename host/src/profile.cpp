// The host's configuration file. Sections and keys are matched without
// regard to case, as the host's own profile reads do; keys set from code
// override what the file gave.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "hostcomm.h"
#include "hostcomm/host.h"
#include "ini_reader.h"
#include "reset.h"

namespace hostcomm {
namespace {

using Table = std::map<std::string, std::string>;

struct Profile {
  Table file;
  Table overrides;
  std::string lastString;  // what ProfileGetString handed out last
};

Profile& State() {
  static Profile p;
  return p;
}

// Into key, whose room is kept from one call to the next: the driver asks
// for its settings one by one, and a new text for every question would cost
// an allocation each.
void KeyInto(std::string_view section, std::string_view name, std::string* key) {
  key->assign(section);
  key->push_back('\n');
  key->append(name);
  std::transform(key->begin(), key->end(), key->begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
}

std::string KeyOf(const std::string& section, const std::string& name) {
  std::string k;
  KeyInto(section, name, &k);
  return k;
}

const std::string* Find(const char* section, const char* name) {
  if (section == nullptr || name == nullptr) return nullptr;
  static std::string k;
  KeyInto(section, name, &k);
  const Profile& p = State();
  if (auto it = p.overrides.find(k); it != p.overrides.end()) return &it->second;
  if (auto it = p.file.find(k); it != p.file.end()) return &it->second;
  return nullptr;
}

}  // namespace

void ResetProfile() {
  State().file.clear();
  State().overrides.clear();
}

std::function<void()> SaveProfile() {
  return [file = State().file, overrides = State().overrides] {
    State().file = file;
    State().overrides = overrides;
  };
}

bool LoadProfile(const std::string& path, std::string* error) {
  Table table;
  std::string problem;
  const bool read = ReadIniFile(
      path,
      [&table](const std::string& section, const std::string& name, const std::string& value) {
        // The first occurrence of a key wins, as with the host's own reads.
        table.emplace(KeyOf(section, name), value);
      },
      &problem);
  if (!read) {
    if (error != nullptr) *error = problem;
    return false;
  }
  State().file = std::move(table);
  return true;
}

void SetProfile(const std::string& section, const std::string& key, const std::string& value) {
  State().overrides[KeyOf(section, key)] = value;
}

}  // namespace hostcomm

extern "C" {

const char* ProfileGetString(const char* section, const char* name, const char* def) {
  auto& p = hostcomm::State();
  const std::string* v = hostcomm::Find(section, name);
  // Copy before assigning: def may be the very text handed out last time.
  std::string value = v != nullptr ? *v : (def != nullptr ? def : "");
  p.lastString = std::move(value);
  return p.lastString.c_str();
}

int32_t ProfileGetInt(const char* section, const char* name, int32_t def) {
  const std::string* v = hostcomm::Find(section, name);
  if (v == nullptr) return def;
  // Leading digits count, the rest is ignored; no digits reads as 0.
  const long long n = std::strtoll(v->c_str(), nullptr, 10);
  return static_cast<int32_t>(n);
}

}  // extern "C"
