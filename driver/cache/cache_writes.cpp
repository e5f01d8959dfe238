// Write chunks: one pending write each, waiting on its element.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cache/index_internal.h"

namespace {

// The value's bytes: the size code counts bits less one, so a write carries
// bitCount / 8 + 1 bytes, at least 1 and, as a chunk keeps its count in one
// byte, at most 255. 0 for a size code that gives no such count.
int ValueBytes(const DCB* request) {
  if (request->bitCount < 0) return 0;
  const int n = request->bitCount / 8 + 1;
  return n <= UINT8_MAX ? n : 0;
}

}  // namespace

WriteChunk* MakeChunk(DCB* request) {
  // The stated area is unsigned: any size up to 65535 is an area that long.
  // A write whose area cannot supply every byte of its value, or whose size
  // code gives none, gets a chunk without bytes: it is refused when its data
  // would be built, and nothing of it is sent.
  int n = ValueBytes(request);
  if (request->data == nullptr || request->dataLength < n) n = 0;
  WriteChunk* chunk = static_cast<WriteChunk*>(malloc(sizeof(WriteChunk) + n));
  if (chunk == nullptr) return nullptr;
  chunk->subIndex = request->subIndex;
  chunk->length = static_cast<uint8_t>(n);
  chunk->dcb = request;
  chunk->next = nullptr;
  if (n > 0) memcpy(chunk->data, request->data, static_cast<size_t>(n));
  return chunk;
}

void AttachWrite(ChannelState* ch, CacheElement* element, WriteChunk* chunk) {
  element->liveTime = static_cast<int16_t>(ch->settings.cacheLiveTime);
  element->status |= kRequestWanted;
  ch->cache.workPending = 1;
  // An older write of the same sub-index that has not gone out yet is
  // superseded by this one; the write in flight is settled by its reply. A
  // write without a value is refused and so supersedes nothing: the older
  // write is still the value to send.
  WriteChunk* superseded = nullptr;
  WriteChunk** link = &element->writes;
  while (*link != nullptr) {
    WriteChunk* c = *link;
    if (chunk->length != 0 && c != ch->transaction.currentWrite && c->subIndex == chunk->subIndex) {
      UnchainChunk(ch, c);
      *link = c->next;
      c->next = superseded;
      superseded = c;
      continue;
    }
    link = &c->next;
  }
  *link = chunk;
  ChainChunk(ch, chunk);
  // The superseded requests leave the queue before the new one joins it and
  // are answered when the entry ends, after it has joined: a completion
  // function that calls back into the driver, with another write of this very
  // point for instance, finds the new write waiting in its place.
  while (superseded != nullptr) {
    WriteChunk* next = superseded->next;
    // One that carried no value was never going to be written.
    AnswerQueued(ch, superseded->dcb,
                 superseded->length != 0 ? kResultOk : kResultCannotBuildWrite);
    free(superseded);
    superseded = next;
  }
}

bool TakeWrite(ChannelState* ch, CacheElement* element, const WriteChunk* chunk, DCB** request) {
  if (element == nullptr || chunk == nullptr) return false;
  for (WriteChunk** link = &element->writes; *link != nullptr; link = &(*link)->next) {
    WriteChunk* c = *link;
    if (c != chunk) continue;
    UnchainChunk(ch, c);
    *link = c->next;
    *request = c->dcb;
    free(c);
    return true;
  }
  return false;
}
