/*
 * Splits one encoded screen update into several texts by spreading its "scr" blocks over them, in
 * order, with the other fields only in the first.
 */
#include "ScreenUpdateSplit.h"

#include <memory>

namespace zorvex {

std::vector<RtcString> SplitScreenUpdate(const TRtcRecord& update, size_t maxBytes) {
  RtcString whole = update.ToCode();
  const TRtcArray* blocks = update.GetType("scr") == vt_Array ? update.GetArray("scr") : nullptr;
  // No split without a "scr" array of at least two blocks, even when the whole is longer than
  // maxBytes.
  if (whole.size() <= maxBytes || !blocks || blocks->Count() < 2) return {std::move(whole)};

  std::vector<RtcString> parts;
  auto part = std::make_unique<TRtcRecord>();
  for (int i = 0; i < update.FieldCount(); ++i)
    if (!SameTextAscii(update.NameAt(i), "scr")) part->SetObjectCopy(update.NameAt(i), update.ObjectAt(i));
  TRtcArray* list = part->CreateArray("scr");
  size_t size = part->ToCode().size();
  for (int i = 0; i < blocks->Count(); ++i) {
    TRtcArray one;
    one.SetObjectCopy(0, blocks->GetObject(i));
    // Each block's size is measured as a one-block array, an estimate of what it adds to the list.
    const size_t blockSize = one.ToCode().size();
    // The count check keeps at least one block in every part, so an oversized block goes alone.
    if (list->Count() > 0 && size + blockSize > maxBytes) {
      parts.push_back(part->ToCode());
      part = std::make_unique<TRtcRecord>();
      list = part->CreateArray("scr");
      size = part->ToCode().size();
    }
    list->SetObjectCopy(list->Count(), blocks->GetObject(i));
    size += blockSize;
  }
  parts.push_back(part->ToCode());
  return parts;
}

}  // namespace zorvex
