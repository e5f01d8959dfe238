// dBASE tables over shapelib.
#include "dbf_reader.h"

#include <shapefil.h>

#include <algorithm>

#include "log.h"

namespace hostcomm {
namespace {

class ShapelibTable final : public TableReader {
 public:
  explicit ShapelibTable(DBFHandle dbf) : dbf_(dbf) {}
  ~ShapelibTable() override { DBFClose(dbf_); }
  ShapelibTable(const ShapelibTable&) = delete;
  ShapelibTable& operator=(const ShapelibTable&) = delete;

  size_t Records() const override {
    return static_cast<size_t>(std::max(DBFGetRecordCount(dbf_), 0));
  }
  bool Deleted(size_t record) const override {
    return DBFIsRecordDeleted(dbf_, static_cast<int>(record)) != 0;
  }
  int FieldIndex(const char* name) const override { return DBFGetFieldIndex(dbf_, name); }
  std::string Text(size_t record, int field) const override {
    const int r = static_cast<int>(record);
    if (DBFIsAttributeNULL(dbf_, r, field)) return "";
    const char* raw = DBFReadStringAttribute(dbf_, r, field);
    return raw != nullptr ? raw : "";
  }

 private:
  DBFHandle dbf_;
};

}  // namespace

std::unique_ptr<TableReader> OpenTable(const std::string& path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  DBFHandle dbf = DBFOpen(p.c_str(), "rb");
  if (dbf == nullptr) {
    Log("DbOpen '" + p + "': cannot open the table");
    return nullptr;
  }
  return std::make_unique<ShapelibTable>(dbf);
}

}  // namespace hostcomm
