// The simulator's korvane.dbf reader on Windows: shapelib, which the
// simulator uses elsewhere, does not exist for mingw, so the rows come
// through the host stand-in's dBASE services, the reader that the driver
// itself uses there.
#include <cstdint>
#include <string>
#include <vector>

#include "hostcomm/host.h"
#include "korvane_sim/database.h"

namespace korvane_sim {
namespace {

class HostTable {
 public:
  explicit HostTable(const std::string& path) : service_(hostcomm::ServiceFunction()) {
    open_ = service_(kSvcDbOpen, &handle_, 0, path.c_str()) == 0;
  }
  ~HostTable() {
    if (open_) service_(kSvcDbClose, handle_);
  }
  HostTable(const HostTable&) = delete;
  HostTable& operator=(const HostTable&) = delete;

  bool open() const { return open_; }
  bool First() { return service_(kSvcDbFirst, handle_) == 0; }
  bool Next() { return service_(kSvcDbNext, handle_) == 0; }
  // The field's text in the current record; false when there is no such field.
  bool Field(const char* name, std::string* text) {
    const char* value = nullptr;
    if (service_(kSvcDbGetField, handle_, name, &value) != 0 || value == nullptr) return false;
    *text = value;
    return true;
  }

 private:
  HostService service_;
  int16_t handle_ = 0;
  bool open_ = false;
};

}  // namespace

Database Database::LoadDbf(const std::filesystem::path& path) {
  HostTable table(path.string());
  if (!table.open()) throw DatabaseError("cannot open the database " + path.string());
  std::vector<DatabaseRow> rows;
  for (bool more = table.First(); more; more = table.Next()) {
    DatabaseRow row;
    if (!table.Field("UNIT_TYPE", &row.unitType)) {
      throw DatabaseError(path.string() + " has no field UNIT_TYPE");
    }
    table.Field("TEMPLATE", &row.templateText);
    rows.push_back(std::move(row));
  }
  Database db = FromRows(rows);
  if (db.indices().empty()) throw DatabaseError(path.string() + " describes no parameter");
  return db;
}

}  // namespace korvane_sim
