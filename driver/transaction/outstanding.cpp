// The outstanding request's references into the cache: the element awaiting
// the reply, the write in flight and the scan list. The transaction layer
// alone writes them; the cache tells it when it frees an element, and the
// channel when it closes.
#include "cache/cache.h"
#include "transaction/transaction.h"

DCB* TakeCurrentWrite(CacheElement* element, ChannelState* ch) {
  DCB* request = nullptr;
  if (TakeWrite(ch, element, ch->transaction.currentWrite, &request)) {
    ch->transaction.currentWrite = nullptr;
  }
  return request;
}

// What the request awaiting a reply loses with the element counts as trashed:
// the element itself, and the write in flight when it was one of its chunks.
void LetGoOfElement(ChannelState* ch, const CacheElement* element) {
  if (ch->transaction.awaitingReply == element) {
    ch->transaction.awaitingReply = nullptr;
    AddToStat(ch, kStatTrashedElements, 1);
  }
  for (const WriteChunk* c = element->writes; c != nullptr; c = c->next) {
    if (c == ch->transaction.currentWrite) {
      ch->transaction.currentWrite = nullptr;
      AddToStat(ch, kStatTrashedElements, 1);
    }
  }
  for (int i = 0; i < ScanSlotsInUse(ch->transaction); ++i) {
    if (ch->transaction.scanList[i] == element) ch->transaction.scanList[i] = nullptr;
  }
}

void DropOutstanding(ChannelState* ch) {
  ch->transaction.awaitingReply = nullptr;
  ch->transaction.currentWrite = nullptr;
  ch->transaction.scanCount = 0;
  for (CacheElement*& slot : ch->transaction.scanList) slot = nullptr;
}
