// A parameter set: every parameter of a unit that the database defines for
// some of its blocks, as the unit holds it (the driver's value and the raw
// record the unit's reply carried), as one JSON document. korvane-poll dump
// writes it and restore writes back what differs.
#pragma once

#include <korvane_decode/parameters.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/parameter_set_cli.h"
#include "output/output.h"
#include "points/points.h"

namespace poll {

class Session;

// One parameter of the set.
struct SetPoint {
  Point point;
  uint8_t dataType = 0;
  uint8_t textFormat = 0;
  std::string type;  // the value type it is read with, from its data type
  // Set once read: "ok", or how the read ended (failed, timeout, ...).
  std::string status;
  std::string text;               // the value the driver gave for the type
  std::string raw;                // the raw record in hex, "00 B0 02 00 00"
  Json failure = Json::object();  // result and meaning of a read that failed
};

struct ParameterSet {
  std::string unit;  // "1:5", "1:5g"
  int unitType = 0;  // the unit-table word: 1 for an address with the g mark
  std::string databaseFile;
  std::string databaseDigest;  // SHA-256 of korvane.dbf's bytes, hex
  std::string time;            // when it was read
  std::vector<SetPoint> points;
};

constexpr const char* kParameterSetFormat = "korvane-parameter-set";
constexpr int kParameterSetVersion = 1;

// Why a raw record of this many bytes cannot be a record of the data type,
// or "" when it can: every data type with a conversion has a fixed size
// (the raw data types 10-15 have none, so any length goes).
std::string RecordMismatch(uint8_t dataType, size_t bytes);

// The unit type the driver gives an address: 1 when it holds a g or G.
int UnitTypeOf(const std::string& address);

// The points of the unit block and of the blocks chosen, in that order, each
// block by sub-index: every parameter the database defines there. Without
// blocks chosen, every index of the database, in groups 0..groups-1.
std::vector<SetPoint> PlanPoints(const korvane_decode::ParameterTable& table,
                                 const std::vector<ParameterSetCommand::Block>& blocks,
                                 unsigned groups);

// Reads every point of the unit, which is in use: a hex read for the raw
// record and a read with the point's type for its value, in scan lists (the
// unit block as its whole block). False when interrupted.
bool ReadPoints(Session& session, const std::string& unit, std::vector<SetPoint>* points);

// Points are named with the prefixes of types when given.
Json ToJson(const ParameterSet& set, const UnitTypes* types);
// The set of a document; nothing, with the reason, for one that is not a
// parameter set of this version.
std::optional<ParameterSet> FromJson(const Json& document, std::string* error);

}  // namespace poll
