// The parameter cache and the pending queue.
#pragma once

#include <cstdint>

#include "records/cache_element.h"
#include "records/channel_state.h"
#include "records/parameter_model.h"

// The cache timer runs once a second from the channel's start.
constexpr int32_t kCacheTimerInterval = 1000;  // ms

// How a request left EnterRequest: waiting in the pending queue, or refused
// and completed there. A completion function may have closed the channel, so
// after kCompleted the entry must not touch the channel block again.
enum class Entered { kQueued, kCompleted };
Entered EnterRequest(DCB* request, ChannelState* ch);
// The request leaves the pending queue with its result set and joins the
// answers that DeliverAnswers hands to the host at the end of the entry. No
// host code runs meanwhile, so the walk that answers needs no guard against a
// completion function that calls back into the driver.
void AnswerQueued(ChannelState* ch, DCB* request, int32_t result);
// What is left after DeliverAnswers: whether the channel is still open.
enum class AfterDelivery { kChannelOpen, kChannelClosed };
// Called for each answer just before its completion, while the channel is open.
using AnswerNote = void (*)(ChannelState* ch, DCB* request);
// Completes the answers collected, in the order they were given. Every entry
// into the driver that may answer queued requests (reception, the request
// timer, the time-out, a write entering the cache, the cache timer) ends with
// it, before its closing trace line. The answers are first taken out of the
// channel block, so that a completion function may enter requests, withdraw
// or give back others (those of the answers not completed yet included) or
// close the channel; the answers left go out all the same. kChannelClosed
// when a completion function closed the channel: the block may then be the
// host's again, and the entry must not touch it afterwards.
AfterDelivery DeliverAnswers(ChannelState* ch, AnswerNote note = nullptr);
// DeliverAnswers after step, whose answers go straight into the delivery
// behind those already collected instead of through the channel block: each
// answer is queued once less. Step must run no host code (the cache timer's
// walk over the waiting requests).
AfterDelivery AnswerAndDeliver(ChannelState* ch, void (*step)(ChannelState* ch), AnswerNote note);
// The channel closes (CloseChannel): the deliveries under way for it finish
// without touching it again.
void EndDeliveries(ChannelState* ch);
// Takes chunk off element and frees it; *request is its write request (null
// for a cancelled write). False, changing nothing, when there is no element or
// chunk is not one of its chunks.
bool TakeWrite(ChannelState* ch, CacheElement* element, const WriteChunk* chunk, DCB** request);
// Told of each element the cache timer frees, just before it goes, so that the
// layer above lets go of what it holds of it.
using ElementGoing = void (*)(ChannelState* ch, const CacheElement* element);
// One run of the cache timer on the channel of the slot; the channel layer's
// timer function gives it the transaction layer's LetGoOfElement.
void CacheTimer(int16_t channel, ElementGoing going);
// Answers the requests waiting on element from the value it holds, as the
// cache timer's pass would: called before a write goes out and the value
// stops being valid until it is read again. Runs no host code.
void AnswerReadsWaitingOn(ChannelState* ch, const CacheElement* element);
// The AnswerNote of the cache timer's pass, for reads answered elsewhere
// (AnswerOnReply): DebugNewCaches' "Replied Cached" text before the first
// answer from a new element. Writes are passed by.
void ReportReadAnswered(ChannelState* ch, DCB* request);

// The first element matching a point: same network, node, group and index and
// the same subIndex or a whole block. Null when none.
CacheElement* FindElement(ChannelState* ch, const PointAddress& point);

// The element a single reply for a parameter is stored in: the first in the
// list of the parameter's own and its block's (sub-index 255) elements, or
// null. cached tells whether any element of the parameter's block is cached.
CacheElement* FindReplyElement(ChannelState* ch, uint8_t network, uint8_t node, uint8_t group,
                               uint8_t index, uint8_t subIndex, bool* cached);
// Marks an element of a parameter for reading again: the first in the list
// with exactly its sub-index, or, with wholeBlock, every element of its block.
void MarkForReread(ChannelState* ch, uint8_t network, uint8_t node, uint8_t group, uint8_t index,
                   uint8_t subIndex, bool wholeBlock);

// Sets the request that waits on an element (null: none); the index follows.
void SetWaiting(ChannelState* ch, CacheElement* element, DCB* request);

// Frees every element and chunk of the channel (channel close; the
// transaction layer drops its references with DropOutstanding).
void FreeCache(ChannelState* ch);
// Empties every reference the cache holds to a request (element waitingDcb,
// chunk dcb), for requests given back or withdrawn.
void ForgetRequest(ChannelState* ch, DCB* request);

// True when the request is still in the channel's pending queue. A request
// that has left it (answered, withdrawn or given back) belongs to the host
// again and must not be read or changed.
bool RequestQueued(ChannelState* ch, const DCB* request);

// Takes a request out of the pending queue without answering it (command 7):
// true when it was waiting, or answered with its completion still to go out
// (which then never does). Either way the cache keeps no reference to it.
bool WithdrawRequest(ChannelState* ch, DCB* request);
// Takes the first waiting request out of the pending queue without answering
// it (command 11), then those answered whose completion has not gone out yet,
// or null when none is left. The cache keeps no reference to it.
DCB* TakeFirstQueued(ChannelState* ch);
