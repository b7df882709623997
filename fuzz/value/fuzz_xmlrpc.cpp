// Arbitrary bytes to ValueFromXMLRPC. What reads must write as XML-RPC and
// read again, and repeated trips must settle on one code text.
//
// A trip may change the code text where the format itself cannot tell kinds
// apart (15 significant digits for doubles, no milliseconds in dates, fault
// codes taken as integers, a single struct as the one positional parameter
// giving named parameters), so the trips are repeated until two agree; each
// such change removes something, so that happens within a bounded number of
// trips. A trip may fail only where a record's first field name is one the
// format reserves for faults and data sets, or where written nesting is
// deeper than the reader accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rtcInfo.h"

namespace {

using namespace zorvex;

bool Reserved(std::string_view name) {
  return SameTextAscii(name, "faultCode") || SameTextAscii(name, "faultString") ||
         SameTextAscii(name, "RTC.DATASET.FIELDS") || SameTextAscii(name, "RTC.DATASET.ROWS");
}

// True when some record in the tree starts with a reserved field name.
bool HasReservedRecord(const TRtcValueObject* o) {
  if (!o) return false;
  if (auto* v = dynamic_cast<const TRtcValue*>(o)) return HasReservedRecord(v->GetObject());
  if (auto* r = dynamic_cast<const TRtcRecord*>(o)) {
    if (r->Count() > 0 && Reserved(r->NameAt(0))) return true;
    for (int i = 0; i < r->FieldCount(); ++i)
      if (HasReservedRecord(r->ObjectAt(i))) return true;
    return false;
  }
  if (auto* a = dynamic_cast<const TRtcArray*>(o)) {
    for (int i = 0; i < a->Count(); ++i)
      if (HasReservedRecord(a->GetObject(i))) return true;
    return false;
  }
  if (auto* d = dynamic_cast<const TRtcDataSet*>(o)) {
    for (int i = 0; i < d->RowCount(); ++i)
      if (HasReservedRecord(d->RowAt(i))) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<TRtcValue> value;
  try {
    value = ValueFromXMLRPC(text);
  } catch (const Exception&) {
    return 0;  // refused with a message: fine
  }
  RtcString code = value->ToCode();
  for (int trip = 0; trip < kMaxCodeDepth + 2; ++trip) {
    RtcString xml;
    try {
      xml = value->ToXMLRPC();
    } catch (const EConvertError&) {
      return 0;  // a value that has no text form (a date outside the years 1..9999)
    }
    try {
      value = ValueFromXMLRPC(xml);
    } catch (const Exception& e) {
      if (HasReservedRecord(value.get()) ||
          std::string_view(e.what()) == "XML-RPC Error: Nesting of values too deep.")
        return 0;
      std::abort();  // we wrote what we cannot read
    }
    RtcString again = value->ToCode();
    if (again == code) return 0;
    code = std::move(again);
  }
  std::abort();  // the trips never settle
}
