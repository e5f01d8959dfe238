// Write chunks: one pending write each, waiting on its element.
#include <cstdlib>
#include <cstring>

#include "cache/index_internal.h"

WriteChunk* MakeChunk(DCB* request) {
  // The size code counts bits less one; the byte count is kept in one byte.
  const uint8_t n = static_cast<uint8_t>(static_cast<int16_t>(request->bitCount / 8 + 1));
  WriteChunk* chunk = static_cast<WriteChunk*>(malloc(sizeof(WriteChunk) + n));
  if (chunk == nullptr) return nullptr;
  chunk->subIndex = request->subIndex;
  chunk->length = n;
  chunk->dcb = request;
  chunk->next = nullptr;
  // Only what the host's data area holds is copied: a length that reads as
  // negative holds nothing, and the bytes it does not supply stay zero.
  int held = static_cast<int16_t>(request->dataLength);
  if (held < 0 || request->data == nullptr) held = 0;
  const int count = held < n ? held : n;
  if (count > 0) memcpy(chunk->data, request->data, static_cast<size_t>(count));
  memset(chunk->data + count, 0, static_cast<size_t>(n - count));
  return chunk;
}

void AttachWrite(ChannelState* ch, CacheElement* element, WriteChunk* chunk) {
  element->liveTime = static_cast<int16_t>(ch->settings.cacheLiveTime);
  element->status |= kRequestWanted;
  ch->cache.workPending = 1;
  // An older write of the same sub-index that has not gone out yet is
  // superseded by this one; the write in flight is settled by its reply.
  WriteChunk* superseded = nullptr;
  WriteChunk** link = &element->writes;
  while (*link != nullptr) {
    WriteChunk* c = *link;
    if (c != ch->transaction.currentWrite && c->subIndex == chunk->subIndex) {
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
    AnswerQueued(ch, superseded->dcb, kResultOk);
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
