// Records, function calls, information records, sessions and arrays: the store
// rules, copying and merging.
#include <string>

#include "rtcInfo.h"

namespace zorvex {

namespace {

// The store rules shared by record fields and array elements, applied to one
// slot that exists. `describe` composes the "allready assigned" message.
template <class Describe>
std::unique_ptr<TRtcValueObject> StoreInSlot(std::unique_ptr<TRtcValueObject>& slot,
                                             std::unique_ptr<TRtcValueObject>& owned,
                                             const TRtcValueObject* source, bool asCopy, Describe describe) {
  // The candidate for the slot: the caller's source in copy mode, the owned object otherwise. Null
  // means the caller asks to clear the slot.
  const TRtcValueObject* object = asCopy ? source : owned.get();
  // Storing the object that already sits in the slot changes nothing. In move mode owned lets go
  // of it, so the object is not destroyed a second time when owned goes out of scope.
  if (object && object == slot.get()) {
    if (!asCopy) owned.release();  // already stored here: ownership stays with the slot
    return nullptr;
  }
  // Clearing: copy mode destroys the old content, while move mode hands it back to the caller as
  // the result, leaving its fate to the caller.
  if (!object) {
    if (asCopy) {
      slot.reset();
      return nullptr;
    }
    return std::move(slot);
  }
  // An empty slot or one holding a simple value is overwritten; the old simple value is destroyed
  // and null is returned.
  if (!slot || IsSimpleValue(slot.get())) {
    slot = asCopy ? source->CopyOf() : std::move(owned);
    return nullptr;
  }
  // A holder in the slot gets the request passed on and applies its own rules. Any other complex
  // object refuses to be replaced, with the message from describe asking to set it to NULL first.
  if (auto* holder = dynamic_cast<TRtcValue*>(slot.get())) return holder->StoreObject(owned, source, asCopy);
  throw Exception(describe(slot->ClassName()));
}

}  // namespace

// An absent field reads as vt_Null, so callers can test a name without catching an exception.
TRtcValueKind TRtcAbsRecord::GetType(std::string_view name) const {
  const TRtcValueObject* o = GetObject(name);
  return o ? o->GetType() : vt_Null;
}

TRtcValueKind TRtcAbsArray::GetType(int index) const {
  const TRtcValueObject* o = GetObject(index);
  return o ? o->GetType() : vt_Null;
}

// ---- Record ----------------------------------------------------------------------

TRtcRecord::~TRtcRecord() = default;

// Find gives a negative index for an unknown name; a field that was cleared is found but holds a
// null object.
TRtcValueObject* TRtcRecord::GetObject(std::string_view name) const {
  const int i = fields_.Find(name);
  return i < 0 ? nullptr : fields_.Object(i).get();
}

// Out-of-range indexes give null instead of throwing, as NameAt below does with an empty name.
TRtcValueObject* TRtcRecord::ObjectAt(int index) const {
  return index >= 0 && index < fields_.Count() ? fields_.Object(index).get() : nullptr;
}

RtcString TRtcRecord::NameAt(int index) const {
  return index >= 0 && index < fields_.Count() ? fields_.GetName(index) : RtcString();
}

// Returns whatever the caller now owns (an object taken out of a field in move mode), else null.
// An empty name throws before anything changes.
std::unique_ptr<TRtcValueObject> TRtcRecord::StoreObject(std::string_view name, std::unique_ptr<TRtcValueObject>& owned,
                                                         const TRtcValueObject* source, bool asCopy) {
  if (name.empty()) throw Exception("TRtcRecord.SetObject: Fields without a name not allowed.");
  const int i = fields_.Find(name);
  // Unknown name: a null object adds nothing, so clearing a field that does not exist leaves the
  // list as it was.
  if (i < 0) {
    const TRtcValueObject* object = asCopy ? source : owned.get();
    if (!object) return nullptr;
    std::unique_ptr<TRtcValueObject> stored = asCopy ? source->CopyOf() : std::move(owned);
    fields_.Add(name, std::move(stored));
    return nullptr;
  }
  // Known name: the shared slot rules apply, and a cleared field keeps its entry with a null
  // object.
  return StoreInSlot(fields_.Object(i), owned, source, asCopy, [&](const char* cls) {
    const std::string n(name);
    return std::string("Value of type ") + cls + " allready assigned to \"" + n + "\".\r\nSet [" + n +
           "] to NULL before assigning a different object.";
  });
}

void TRtcRecord::Clear() { fields_.Clear(); }

// The whole copy is built first and swapped in last, so a CopyOf that throws leaves this record's
// fields untouched. Null fields are copied as null at the same place.
void TRtcRecord::CopyFieldsFrom(const TRtcRecord& source) {
  FieldList copy;
  for (int i = 0; i < source.fields_.Count(); ++i) {
    const auto& o = source.fields_.Object(i);
    copy.Add(source.fields_.GetName(i), o ? o->CopyOf() : nullptr);
  }
  fields_ = std::move(copy);
}

// Only an empty record takes a copy. The source must be a TRtcRecord or derived from it, else the
// message names both classes.
void TRtcRecord::CopyFrom(const TRtcValueObject& source) {
  if (HasFields()) throw Exception("Can not merge objects. This Record already has data.");
  const auto* src = dynamic_cast<const TRtcRecord*>(&source);
  if (!src) throw Exception(std::string("Can not copy ") + source.ClassName() + " into " + ClassName() + ".");
  CopyFieldsFrom(*src);
}

// The new record starts empty, so the has-data check in CopyFrom cannot refuse it.
std::unique_ptr<TRtcValueObject> TRtcRecord::CopyOf() const {
  std::unique_ptr<TRtcRecord> r = NewRecord();
  r->CopyFrom(*this);
  return r;
}

// ---- Function call -----------------------------------------------------------------

void TRtcFunctionInfo::CopyFrom(const TRtcValueObject& source) {
  // Same checks as the record copy; the name is set only after the fields were copied without
  // error.
  if (HasFields()) throw Exception("Can not merge objects. This Record already has data.");
  const auto* src = dynamic_cast<const TRtcFunctionInfo*>(&source);
  if (!src) throw Exception(std::string("Can not copy ") + source.ClassName() + " into " + ClassName() + ".");
  CopyFieldsFrom(*src);
  FunctionName = src->FunctionName;
}

void TRtcFunctionInfo::Clear() {
  TRtcRecord::Clear();
  FunctionName.clear();
}

// ---- Information record and session -------------------------------------------------

TRtcInfo::~TRtcInfo() = default;

// Only the fields are copied; children_ is not touched by the copy.
void TRtcInfo::CopyFrom(const TRtcValueObject& source) { TRtcRecord::CopyFrom(source); }

void TRtcInfo::Clear() {
  TRtcRecord::Clear();
  children_.Clear();
}

// The child stays owned by this object; null when no child has that name.
TRtcObject* TRtcInfo::GetChild(std::string_view name) {
  auto* slot = children_.Find(name);
  return slot ? slot->get() : nullptr;
}

// The previous child under the name is removed and returned to the caller. A null child only
// removes, so passing nullptr deletes the entry.
std::unique_ptr<TRtcObject> TRtcInfo::SetChild(std::string_view name, std::unique_ptr<TRtcObject> child) {
  std::unique_ptr<TRtcObject> old = children_.Remove(name);
  if (child) children_.Set(name, std::move(child));
  return old;
}

// created_ takes the local time of this call in whole seconds (see RtcNow).
void TRtcSession::SetID(std::string_view id, std::string_view connectionText) {
  id_.assign(id);
  peer_.assign(connectionText);
  created_ = RtcNow();
}

// ---- Array ---------------------------------------------------------------------------

TRtcArray::~TRtcArray() = default;

TRtcValueObject* TRtcArray::GetObject(int index) const {
  return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

// A negative index throws, and an index past the end grows the array with null slots between.
// Example: with 2 items, storing at 5 resizes to 6, leaves slots 2 to 4 null and puts the object
// at 5.
std::unique_ptr<TRtcValueObject> TRtcArray::StoreObject(int index, std::unique_ptr<TRtcValueObject>& owned,
                                                        const TRtcValueObject* source, bool asCopy) {
  if (index < 0) throw Exception("TRtcArray.SetObject: index lower than 0 (zero) not allowed.");
  const TRtcValueObject* object = asCopy ? source : owned.get();
  if (index >= Count()) {
    // Clearing past the end does nothing and does not grow the array.
    if (!object) return nullptr;
    std::unique_ptr<TRtcValueObject> stored = asCopy ? source->CopyOf() : std::move(owned);
    items_.resize(static_cast<size_t>(index) + 1);
    items_.back() = std::move(stored);
    return nullptr;
  }
  auto r = StoreInSlot(items_[static_cast<size_t>(index)], owned, source, asCopy, [&](const char* cls) {
    const std::string n = std::to_string(index);
    return std::string("Value of type ") + cls + " allready assigned at index " + n + ".\r\nSet [" + n +
           "] to NULL before assigning a different object.";
  });
  // Clearing the last element drops that one slot only: [a, null, c] cleared at 2 becomes [a,
  // null], and the inner null stays.
  if (!object && index == Count() - 1 && !items_.back()) items_.pop_back();
  return r;
}

// Same copy-then-swap as the record: a throwing CopyOf leaves this array empty.
void TRtcArray::CopyFrom(const TRtcValueObject& source) {
  if (!items_.empty()) throw Exception("Can not merge Arrays. Data already assigned to this Array.");
  const auto* src = dynamic_cast<const TRtcArray*>(&source);
  if (!src) throw Exception(std::string("Can not copy ") + source.ClassName() + " into " + ClassName() + ".");
  std::vector<std::unique_ptr<TRtcValueObject>> copy;
  copy.reserve(src->items_.size());
  for (const auto& o : src->items_) copy.push_back(o ? o->CopyOf() : nullptr);
  items_ = std::move(copy);
}

std::unique_ptr<TRtcValueObject> TRtcArray::CopyOf() const {
  auto r = std::make_unique<TRtcArray>();
  r->CopyFrom(*this);
  return r;
}

// A missing or null element still gives a code text, the fixed one below, so every index yields an
// entry.
RtcString TRtcArray::ElementCode(int index) const {
  const TRtcValueObject* o = GetObject(index);
  return o ? o->ToCode() : RtcString("X=;");
}

}  // namespace zorvex
