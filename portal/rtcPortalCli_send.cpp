/*
 * Implements the queue of rows for the next "Put" and the one-"Put"-in-flight rule. A row's "d" is
 * written as code text and compressed only when another row follows or Take hands the rows over,
 * so values merged into one array are compressed together. Each cycle operation tells the caller
 * whether to post a "Put" now, and marks it in flight when it says yes.
 */
#include "rtcPortalCli_send.h"

#include "rtcZip.h"

namespace zorvex {

// The data set is created only on first use, so Pending stays false until something is queued;
// AddNothing relies on this to force an empty "Put".
TRtcDataSet& TRtcPortalSendQueue::Rows() {
  if (!FRows) FRows = std::make_unique<TRtcDataSet>();
  return *FRows;
}

void TRtcPortalSendQueue::FinishLastRow(int level) {
  if (FLast != TLast::None && FRows && FRows->RowCount() > 0) {
    FRows->SetRow(FRows->RowCount() - 1);
    if (!FRows->IsNull("d")) {
      const RtcString code = FRows->TakeObject("d")->ToCode();
      // A screen's blocks are deflated already: stored (level 0), they stay a zlib stream.
      auto z = std::make_unique<TRtcStringValue>();
      // Trace: at level L, a text that WorthCompressing accepts keeps L, and if L is 0 and the
      // text is at least 1 MiB the next line raises it to 1; a text it rejects is stored at 0
      // whatever its size.
      int use = WorthCompressing(code) ? level : 0;
      // A long text (a clipboard) is deflated even where compression is off: stored, it
      // could pass the gateway's body limit, and it shrinks several times over.
      if (use == 0 && code.size() >= kAlwaysDeflateFrom && WorthCompressing(code)) use = 1;
      z->Adopt(ZCompress(code, use));
      FRows->SetObject("d", std::move(z));
    }
  }
  FLast = TLast::None;
  FLastTarget.clear();
  FLastMerged = false;
}

void TRtcPortalSendQueue::AddValue(TTarget kind, std::string_view target,
                                   std::unique_ptr<TRtcValueObject> value, int level) {
  if (!value) throw Exception("Nothing to send.");
  const TLast last = kind == TTarget::User ? TLast::User : TLast::Group;
  TRtcDataSet& ds = Rows();
  // Example: two values A and B in a row for user "bob". The first appends a row with to = "bob"
  // and d = A. The second turns d into the array [A] and appends B, giving [A, B].
  if (FLast == last && FLastTarget == target && ds.RowCount() > 0) {
    ds.SetRow(ds.RowCount() - 1);
    if (!FLastMerged) {
      auto arr = std::make_unique<TRtcArray>();
      arr->SetObject(0, ds.TakeObject("d"));
      ds.SetObject("d", std::move(arr));
      FLastMerged = true;
    }
    TRtcArray* arr = ds.GetArray("d");
    arr->SetObject(arr->Count(), std::move(value));
    return;
  }
  FinishLastRow(level);
  ds.Append();
  ds.SetString(kind == TTarget::User ? "to" : "fn", target);
  ds.SetObject("d", std::move(value));
  FLast = last;
  FLastTarget.assign(target);
  FLastMerged = false;
}

void TRtcPortalSendQueue::AddRow(const char* field, std::string_view group, const char* userField,
                                 std::string_view user, int level) {
  TRtcDataSet& ds = Rows();
  FinishLastRow(level);
  ds.Append();
  ds.SetString(field, group);
  if (userField) ds.SetString(userField, user);
}

void TRtcPortalSendQueue::AddNothing() { Rows(); }

std::unique_ptr<TRtcDataSet> TRtcPortalSendQueue::Take(int level) {
  FinishLastRow(level);
  // FRows is moved out, so the queue is empty (Pending false) afterwards and the next value starts
  // a new data set.
  return std::move(FRows);
}

void TRtcPortalSendQueue::Clear() {
  FRows.reset();
  FLast = TLast::None;
  FLastTarget.clear();
  FLastMerged = false;
}

bool TRtcPutCycle::Queued(bool active) {
  if (!MayStart(active)) return false;
  FInFlight = true;
  return true;
}

bool TRtcPutCycle::EndBatch(bool active) {
  if (FBatches > 0) --FBatches;
  return Queued(active);
}

bool TRtcPutCycle::Accepted(bool active) {
  const bool next = active && FBatches == 0;
  // FInFlight is not checked here, because the caller's own "Put" is the one in flight; with a
  // batch open the cycle rests, and EndBatch starts the next "Put".
  FInFlight = next;
  return next;
}

}  // namespace zorvex
