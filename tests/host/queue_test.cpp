// The queue of waiting requests keeps its links in the 12 host bytes of each
// request and nowhere else.
#include <cstring>

#include "host_fixture.h"
#include "records/host/hostcomm.h"

namespace {

class QueueTest : public HostTest {
 protected:
  QueueTest() {
    for (auto& r : requests) std::memset(&r, 0xA5, sizeof r);
    for (auto& r : requests) std::memset(r.hostLinks, 0, sizeof r.hostLinks);
  }
  std::vector<DCB*> Walk() {
    std::vector<DCB*> out;
    for (DCB* r = QueueFirst(head); r != nullptr; r = QueueNext(r)) out.push_back(r);
    return out;
  }
  // Every byte of a request other than the host links as it was.
  void ExpectOnlyLinksTouched() {
    for (const auto& r : requests) {
      const auto* p = reinterpret_cast<const uint8_t*>(&r);
      for (size_t i = sizeof r.hostLinks; i < sizeof r; ++i) ASSERT_EQ(p[i], 0xA5) << "byte " << i;
    }
  }

  uint8_t head[10] = {};
  DCB requests[4];
};

TEST_F(QueueTest, AppendsTakesAndWalksInOrder) {
  EXPECT_EQ(QueueFirst(head), nullptr);
  EXPECT_EQ(QueueTakeFirst(head), nullptr);
  for (auto& r : requests) QueueAppend(head, &r);
  EXPECT_EQ(Walk(), (std::vector<DCB*>{&requests[0], &requests[1], &requests[2], &requests[3]}));
  EXPECT_EQ(QueueTakeFirst(head), &requests[0]);
  EXPECT_EQ(QueueNext(&requests[0]), nullptr);  // no longer queued: no links
  EXPECT_EQ(Walk(), (std::vector<DCB*>{&requests[1], &requests[2], &requests[3]}));
  ExpectOnlyLinksTouched();
}

TEST_F(QueueTest, RemoveAnswersWhetherTheRequestWasQueued) {
  for (int i = 0; i < 3; ++i) QueueAppend(head, &requests[i]);
  EXPECT_NE(QueueRemove(head, &requests[1]), 0);  // middle
  EXPECT_EQ(Walk(), (std::vector<DCB*>{&requests[0], &requests[2]}));
  EXPECT_EQ(QueueRemove(head, &requests[1]), 0);  // already gone
  EXPECT_EQ(QueueRemove(head, &requests[3]), 0);  // never queued
  EXPECT_NE(QueueRemove(head, &requests[2]), 0);  // last
  QueueAppend(head, &requests[3]);                // the tail link was mended
  EXPECT_EQ(Walk(), (std::vector<DCB*>{&requests[0], &requests[3]}));
  EXPECT_NE(QueueRemove(head, &requests[0]), 0);  // first
  EXPECT_NE(QueueRemove(head, &requests[3]), 0);
  EXPECT_EQ(QueueFirst(head), nullptr);
  const uint8_t empty[10] = {};
  EXPECT_EQ(std::memcmp(head, empty, sizeof head), 0);
  ExpectOnlyLinksTouched();
}

TEST_F(QueueTest, RemoveFromTheWrongQueueAndStaleLinksAreRefused) {
  uint8_t other[10] = {};
  QueueAppend(head, &requests[0]);
  QueueAppend(other, &requests[1]);
  EXPECT_EQ(QueueRemove(other, &requests[0]), 0);
  // Links that claim membership do not make a request queued.
  std::memcpy(requests[2].hostLinks, requests[0].hostLinks, sizeof requests[2].hostLinks);
  EXPECT_EQ(QueueRemove(head, &requests[2]), 0);
  EXPECT_EQ(Walk(), (std::vector<DCB*>{&requests[0]}));
}

TEST_F(QueueTest, AppendingAQueuedRequestAgainKeepsTheQueueFinite) {
  QueueAppend(head, &requests[0]);
  QueueAppend(head, &requests[1]);
  QueueAppend(head, &requests[0]);
  EXPECT_EQ(Walk(), (std::vector<DCB*>{&requests[0], &requests[1]}));
}

TEST_F(QueueTest, ARequestInOneQueueIsNotAppendedToAnother) {
  uint8_t other[10] = {};
  QueueAppend(head, &requests[0]);
  QueueAppend(other, &requests[0]);
  EXPECT_EQ(QueueFirst(other), nullptr);
  EXPECT_EQ(Walk(), (std::vector<DCB*>{&requests[0]}));
  EXPECT_NE(QueueRemove(head, &requests[0]), 0);
  QueueAppend(other, &requests[0]);  // out of the first queue, it may join another
  EXPECT_EQ(QueueFirst(other), &requests[0]);
  EXPECT_NE(QueueRemove(other, &requests[0]), 0);
}

TEST_F(QueueTest, AHeadLaidAnewHoldsNoneOfTheRequestsOfTheOldOne) {
  // The owner of the head zeroes it, as a channel block opened again is.
  QueueAppend(head, &requests[0]);
  QueueAppend(head, &requests[1]);
  std::memset(head, 0, sizeof head);
  for (auto& r : requests) std::memset(r.hostLinks, 0, sizeof r.hostLinks);
  EXPECT_EQ(QueueRemove(head, &requests[0]), 0);
  QueueAppend(head, &requests[1]);
  QueueAppend(head, &requests[0]);
  EXPECT_EQ(Walk(), (std::vector<DCB*>{&requests[1], &requests[0]}));
  ExpectOnlyLinksTouched();
}

TEST_F(QueueTest, NoteDriverErrorRecordsAndLogs) {
  DCB r{};
  r.commandCode = kCmdRead;
  r.channel = 3;
  r.unit = 7;
  r.result = kResultBadUnit;
  NoteDriverError(&r);
  ASSERT_EQ(hostcomm::DriverErrors().size(), 1u);
  const auto& e = hostcomm::DriverErrors()[0];
  EXPECT_EQ(e.command, kCmdRead);
  EXPECT_EQ(e.channel, 3);
  EXPECT_EQ(e.unit, 7);
  EXPECT_EQ(e.result, kResultBadUnit);
  EXPECT_TRUE(Logged("result 22"));
}

}  // namespace
