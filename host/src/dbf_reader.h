// A dBASE table as the dBASE services read it: records by number, each
// either deleted or live, and fields found by name without regard to case.
// One reader a system (shapelib where it exists, our own on Windows). Both
// count only the records that the file holds, whatever its header claims.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace hostcomm {

class TableReader {
 public:
  virtual ~TableReader() = default;
  virtual size_t Records() const = 0;
  virtual bool Deleted(size_t record) const = 0;
  // The field's number, or -1 when the table has no field of that name.
  virtual int FieldIndex(const char* name) const = 0;
  // The field's text in a record below Records(), trailing blanks and all;
  // empty for a null field; nothing when the record cannot be read.
  virtual std::optional<std::string> Text(size_t record, int field) const = 0;
};

// The table at path, or null, with the reason logged, when it cannot be
// read.
std::unique_ptr<TableReader> OpenTable(const std::string& path);

}  // namespace hostcomm
