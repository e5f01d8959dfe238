// A channel whose bus the test plays by hand: the test reads the exact frames
// the driver writes on a loop port and answers them with frames of its own,
// in virtual time.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bus_frames.h"
#include "hostcomm/host.h"
#include "support/loaded_channel.h"
#include "support/unit_type_database.h"

namespace bus {

// The parameters every scripted test works with.
//  128: the unit block, 4 + 3 bytes
//   12: prefix AB; 5, 3, 2, 8 and 6 bytes (data types 3, 5, 6, 1, 2)
//    7: no prefix (its template text is too long to give one); 5 and 3 bytes
//   20: prefix ABCDEFGHIJKLMNO (15 characters); 40 parameters of 3 bytes
//   30: an 18-byte text
//   40: prefix RW; raw bytes of no fixed size (data type 10)
const std::vector<UnitTypeRow>& StandardRows();

// The unit OpenWithUnit takes into use.
constexpr Address kUnit{1, 5};

constexpr uint8_t kFlagWholeBlock = 1;
constexpr uint8_t kFlagScanList = 2;
constexpr uint8_t kFlagPeriodic = 4;

// Value types of the host.
constexpr uint8_t kValue16 = 1;
constexpr uint8_t kValue32 = 2;
constexpr uint8_t kValueText = 7;

class ScriptedBus : public fixture::LoadedFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens and starts the channel with these [KORVANE] settings; time then
  // stands at 0 with the first scheduler run due at 250 ms.
  void Open(const std::map<std::string, std::string>& settings = {});

  // Moves virtual time by ms.
  void Advance(uint32_t ms);
  // Moves time on to the next write of the driver (at most limitMs) and
  // returns the bytes written; empty when nothing was written in time.
  Bytes NextWrite(uint32_t limitMs = 20000);
  // Hands a controller's packet to the driver (command 8) and checks that the
  // driver acknowledged it; the sequence number is taken from the packet.
  void Deliver(const Packet& packet);
  // The same, with a fresh controller sequence number.
  void Answer(Packet packet);
  // Raw bytes, then command 8; returns what the driver wrote in answer.
  Bytes DeliverBytes(const Bytes& bytes);

  // InitUnit with the unit's block read and answered; returns the unit number.
  int16_t TakeUnit(const std::string& text, Address address, bool gMarked = false);

  // Answers every unit-block read for ms; anything else the driver writes is
  // a failure. Used to let the unit blocks of TakeUnit expire (nobody asks
  // for them after InitUnit), so that a test starts from an empty cache.
  void ServeUnitBlocks(uint32_t ms);
  void ExpireUnitBlocks();
  // Opens the channel with these settings and takes one unit into use, kUnit
  // unless told otherwise; unit_ is its number. Its block element expires, so
  // that the test starts from an empty cache and counters at 0.
  void OpenWithUnit(const std::map<std::string, std::string>& settings = {},
                    const std::string& text = "1:5", Address address = kUnit);
  // StatusUnit (command 17) of a unit, handed to the driver.
  std::unique_ptr<hostcomm::Request> StatusUnit(int16_t unit);
  // On unit_: a periodic read of 12.0.0 answered with the reply data given
  // (300 unless told), then a write of 5 to it sent (with this driver
  // sequence) and not yet acknowledged.
  struct ReadAndWrite {
    std::unique_ptr<hostcomm::Request> read;
    std::unique_ptr<hostcomm::Request> write;
    uint8_t sequence;
  };
  ReadAndWrite WriteInFlight(const Bytes& readReply = {0x04, 0x2C, 0x01, 0, 0});
  // The acknowledgement of that write, and a reply to a read of 7.3.0 that
  // nobody asked for behind it, with fresh controller sequence numbers.
  struct AckAndReply {
    Packet ack;
    Packet other;
  };
  AckAndReply AckThenAnotherReply();

  // Next sequence number the driver will put on a data packet.
  uint8_t NextDriverSequence() { return driverSeq_; }
  // The driver sequence of the frame just checked, advancing the count.
  uint8_t TakeDriverSequence();
  uint8_t NextControllerSequence();

  // Expects the next write to be exactly the data packet, returns its sequence.
  uint8_t ExpectRequest(uint8_t mode, uint8_t command, Address unit, uint8_t index, uint8_t group,
                        uint8_t subIndex, const Bytes& data = {}, uint8_t variant = 0x41);

  bool Waits(const hostcomm::Request& r) const { return r.Busy() && r.completions == 0; }

  std::string dbDir_;
  int16_t unit_ = -1;
  uint8_t driverSeq_ = 17;
  uint8_t controllerSeq_ = 100;
};

// Host records are packed: their fields are read into values before a check
// binds a reference to them.
inline int32_t Result(const hostcomm::Request& r) { return r.dcb.result; }
inline int32_t Count(const StatisticsRecord& s, Statistic which) { return s.counters[which]; }

// The unit block the scripted controllers answer with.
Bytes UnitBlock();

}  // namespace bus
