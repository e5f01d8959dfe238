// A dBASE table as every program here reads it: records by number, each
// either deleted or live, and fields found by name without regard to case.
// One interface, two implementations: shapelib where it builds, our own code
// for the Windows build (shapelib does not exist for mingw).
//
// The header is checked once, here, before anything in it is used: a header
// or field list that does not fit the file, or fields that run past the
// record, make the open fail; records are taken only as far as the file
// holds them, whatever the header's count says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvane_dbf {

struct FieldLayout {
  std::string name;   // up to its first zero byte
  size_t offset = 0;  // within the record, after the deletion flag
  size_t length = 0;
};

// What a checked header says about the file.
struct TableLayout {
  size_t headerLength = 0;
  size_t recordLength = 0;
  uint32_t claimed = 0;  // the header's record count
  size_t held = 0;       // the records of that count that lie whole in the file
  std::vector<FieldLayout> fields;
};

// Checks the header at the start of head (the file's first bytes, all of its
// header when the file has one) against the file's size: empty when the
// table is usable, with *layout filled in, else what is wrong with it.
std::string CheckHeader(std::span<const uint8_t> head, uint64_t fileSize, TableLayout* layout);

class Table {
 public:
  virtual ~Table() = default;
  const TableLayout& layout() const { return layout_; }
  // The records that the file holds, the header's count at most.
  size_t Records() const { return layout_.held; }
  // The field's number, or -1 when the table has no field of that name.
  virtual int FieldIndex(const char* name) const = 0;
  virtual bool Deleted(size_t record) const = 0;
  // The field's text in a record below Records(), without its leading and
  // trailing blanks (shapelib's reading); empty for a null field; nothing
  // when the record cannot be read.
  virtual std::optional<std::string> Text(size_t record, int field) const = 0;

 protected:
  explicit Table(TableLayout layout) : layout_(std::move(layout)) {}

 private:
  TableLayout layout_;
};

// The problems of a file that is no table at all, as OpenTable* give them.
inline constexpr const char* kUnreadable = "cannot be read";
inline constexpr const char* kNoHeader = "shorter than a table header";

// Where the dBASE library's own complaints go (shapelib's; nullptr: stderr).
using ErrorSink = void (*)(const char* message);

// The table in the file at path, or null with *problem set: "cannot be read"
// when the file cannot be, else the header's fault.
std::unique_ptr<Table> OpenTableFile(const std::string& path, std::string* problem,
                                     ErrorSink sink = nullptr);
// The same from the bytes of a file (copied), without the file system.
std::unique_ptr<Table> OpenTableBytes(std::span<const uint8_t> bytes, std::string* problem,
                                      ErrorSink sink = nullptr);

}  // namespace korvane_dbf
