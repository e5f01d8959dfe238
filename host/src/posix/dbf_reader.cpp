// dBASE tables over shapelib.
//
// shapelib takes the record count from the header as it stands, and a
// header that claims more records than the file holds would have every read
// past the end fail and be reported. The table therefore counts only the
// records that the file's size holds, and a record that cannot be read is
// answered as a failure, never as an empty text.
#include "dbf_reader.h"

#include <shapefil.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "log.h"

namespace hostcomm {
namespace {

// shapelib's reports, into the host's log rather than onto stderr.
void LogShapelibError(const char* message) {
  Log(std::string("dBASE: ") + (message != nullptr ? message : "error"));
}

// The records of the header's count that lie whole inside the file:
// (size - header length) / record length at most.
size_t RecordsInFile(DBFHandle dbf, const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  const int claimed = DBFGetRecordCount(dbf);
  if (error || claimed <= 0 || dbf->nHeaderLength <= 0 || dbf->nRecordLength <= 0) return 0;
  const auto header = static_cast<std::uintmax_t>(dbf->nHeaderLength);
  if (size < header) return 0;
  const std::uintmax_t held = (size - header) / static_cast<std::uintmax_t>(dbf->nRecordLength);
  return static_cast<size_t>(std::min<std::uintmax_t>(static_cast<std::uintmax_t>(claimed), held));
}

class ShapelibTable final : public TableReader {
 public:
  ShapelibTable(DBFHandle dbf, size_t records) : dbf_(dbf), records_(records) {}
  ~ShapelibTable() override { DBFClose(dbf_); }
  ShapelibTable(const ShapelibTable&) = delete;
  ShapelibTable& operator=(const ShapelibTable&) = delete;

  size_t Records() const override { return records_; }
  bool Deleted(size_t record) const override {
    return DBFIsRecordDeleted(dbf_, static_cast<int>(record)) != 0;
  }
  int FieldIndex(const char* name) const override { return DBFGetFieldIndex(dbf_, name); }
  std::optional<std::string> Text(size_t record, int field) const override {
    const int r = static_cast<int>(record);
    const char* raw = DBFReadStringAttribute(dbf_, r, field);
    if (raw == nullptr) return std::nullopt;
    // Copied first: the null check reads the record into the same buffer.
    std::string text = raw;
    if (DBFIsAttributeNULL(dbf_, r, field)) return std::string();
    return text;
  }

 private:
  DBFHandle dbf_;
  size_t records_;
};

}  // namespace

std::unique_ptr<TableReader> OpenTable(const std::string& path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  SAHooks hooks;
  SASetupDefaultHooks(&hooks);
  hooks.Error = LogShapelibError;
  DBFHandle dbf = DBFOpenLL(p.c_str(), "rb", &hooks);
  if (dbf == nullptr) {
    Log("DbOpen '" + p + "': cannot open the table");
    return nullptr;
  }
  const size_t records = RecordsInFile(dbf, p);
  if (records < static_cast<size_t>(std::max(DBFGetRecordCount(dbf), 0))) {
    Log("DbOpen '" + p + "': the header counts " + std::to_string(DBFGetRecordCount(dbf)) +
        " records, the file holds " + std::to_string(records));
  }
  return std::make_unique<ShapelibTable>(dbf, records);
}

}  // namespace hostcomm
