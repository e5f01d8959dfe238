// dBASE tables read by our own code, for the systems without shapelib
// (mingw): the file is read whole at open, and the checked header lays it
// out. Field names match without regard to case; a character field's text
// ends at its first zero byte and loses its leading and trailing blanks, as
// shapelib reads it.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "dbf_table.h"
#include "korvane_input_file/input_file.h"

namespace korvane_dbf {
namespace {

constexpr uint8_t kDeleted = '*';

bool SameName(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  uint8_t buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes->insert(bytes->end(), buffer, buffer + n);
  }
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

class PlainTable final : public Table {
 public:
  PlainTable(TableLayout layout, std::vector<uint8_t> bytes)
      : Table(std::move(layout)), bytes_(std::move(bytes)) {}

  int FieldIndex(const char* name) const override {
    const auto& fields = layout().fields;
    for (size_t f = 0; f < fields.size(); ++f) {
      if (SameName(fields[f].name, name)) return static_cast<int>(f);
    }
    return -1;
  }
  bool Deleted(size_t record) const override { return bytes_[RecordAt(record)] == kDeleted; }
  std::optional<std::string> Text(size_t record, int field) const override {
    const FieldLayout& d = layout().fields[static_cast<size_t>(field)];
    const char* raw = reinterpret_cast<const char*>(&bytes_[RecordAt(record) + d.offset]);
    // The whole table is in memory and every record below Records() lies
    // inside it: a text can always be read.
    const std::string text(raw, strnlen(raw, d.length));
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
  }

 private:
  size_t RecordAt(size_t record) const {
    return layout().headerLength + record * layout().recordLength;
  }
  std::vector<uint8_t> bytes_;
};

std::unique_ptr<Table> Open(std::vector<uint8_t> bytes, std::string* problem) {
  TableLayout layout;
  *problem = CheckHeader(bytes, bytes.size(), &layout);
  if (!problem->empty()) return nullptr;
  return std::make_unique<PlainTable>(std::move(layout), std::move(bytes));
}

}  // namespace

std::unique_ptr<Table> OpenTableFile(const std::string& path, std::string* problem, ErrorSink) {
  // A directory, a device or a huge file is no table, whatever it starts with.
  if (std::string bad = korvane_input::InputFileProblem(path, korvane_input::kDatabaseLimit);
      !bad.empty()) {
    *problem = bad;
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, &bytes)) {
    *problem = kUnreadable;
    return nullptr;
  }
  return Open(std::move(bytes), problem);
}

std::unique_ptr<Table> OpenTableBytes(std::span<const uint8_t> bytes, std::string* problem,
                                      ErrorSink) {
  return Open({bytes.begin(), bytes.end()}, problem);
}

}  // namespace korvane_dbf
