// rtcPortalCli_send: the two parts of the client core's "Put" cycle that are plain values:
// the queue of rows with its merging, and the rule that keeps one "Put" in flight.
#pragma once

#include <memory>
#include <string_view>

#include "rtcInfo.h"
#include "rtcTypes.h"

namespace zorvex {

// The rows waiting for the next "Put" (the "p" data set). Consecutive values for the same
// user ("to") or the same group ("fn") merge into one row whose "d" holds an array of
// them; any other row in between starts a new one. A row's "d" is finished (written as
// code text and compressed at the given zlib level; a long text at least at level 1) when
// another row follows or the rows are taken.
//
// Threads: a value; the portal client guards it with its lock.
class TRtcPortalSendQueue {
 public:
  // A row's data this long that is worth deflating is deflated (fast) at level 0 too.
  static constexpr size_t kAlwaysDeflateFrom = 1 << 20;
  enum class TTarget { User, Group };  // "to" / "fn"

  // Queues value for target (value must not be none).
  void AddValue(TTarget kind, std::string_view target, std::unique_ptr<TRtcValueObject> value,
                int level);
  // Queues a row without data: field ("s", "u", "uf", "t") = group, and userField = user
  // when userField is given.
  void AddRow(const char* field, std::string_view group, const char* userField,
              std::string_view user, int level);
  // Makes a "Put" go out even without rows (an empty data set).
  void AddNothing();
  bool Pending() const noexcept { return static_cast<bool>(FRows); }
  // Finishes the last row and hands every row over; none when nothing is pending.
  std::unique_ptr<TRtcDataSet> Take(int level);
  void Clear();

 private:
  enum class TLast { None, User, Group };
  TRtcDataSet& Rows();
  void FinishLastRow(int level);

  std::unique_ptr<TRtcDataSet> FRows;
  TLast FLast = TLast::None;
  RtcString FLastTarget;
  bool FLastMerged = false;  // the last row's "d" is an array already
};

// The one-"Put"-in-flight rule. A "Put" starts only when none is in flight, no batch of
// received data is being processed and the client is active; a "Put" accepted while that
// still holds sends the next one at once (from its result); the end of a batch starts one.
// Each operation answers whether a "Put" is to start now (it then counts as in flight).
//
// Threads: a value; the portal client guards it with its lock.
class TRtcPutCycle {
 public:
  // Rows were queued.
  bool Queued(bool active);
  void BeginBatch() noexcept { ++FBatches; }
  // A batch ended.
  bool EndBatch(bool active);
  // The "Put" in flight was accepted: true when the next one goes at once (and stays in
  // flight), else the cycle rests.
  bool Accepted(bool active);
  // The "Put" in flight ended without a next one (refused, aborted, nothing to send).
  void Ended() noexcept { FInFlight = false; }
  void Reset() noexcept { *this = {}; }

  bool InFlight() const noexcept { return FInFlight; }
  int Batches() const noexcept { return FBatches; }

 private:
  bool MayStart(bool active) const noexcept { return active && !FInFlight && FBatches == 0; }
  bool FInFlight = false;
  int FBatches = 0;
};

}  // namespace zorvex
