// Value kinds, streams, simple values and their conversions, the holder, and
// the read helpers behind the typed accessors of every container.
#include "rtcInfo.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "rtcConv.h"

namespace zorvex {

// ---- Kinds -----------------------------------------------------------------

const char* ValueKindName(TRtcValueKind kind) noexcept {
  // Indexed by the kind's ordinal, so the order of these 18 names must stay that of TRtcValueKind,
  // from vt_Null at 0 to vt_Variant at 17.
  static const char* const kNames[] = {"Null",   "Variable", "FunctionCall", "Exception", "Array",   "Record",
                                       "DataSet", "Text",    "String",       "WideString", "Boolean", "Integer",
                                       "LargeInt", "Float",  "Currency",     "DateTime",  "ByteStream", "Variant"};
  // A number past vt_Variant gives the empty text instead of reading past the table; for example
  // kind 18 gives "". The enum is unsigned, so no lower check is needed.
  return kind <= vt_Variant ? kNames[kind] : "";
}

// Exception and text values share the string column type and a record maps to ft_ADT. Null,
// variable, function call, variant and any other number fall to ft_Unknown.
TRtcFieldTypes FieldTypeOfKind(TRtcValueKind kind) noexcept {
  switch (kind) {
    case vt_Exception:
    case vt_Text:
    case vt_String: return ft_String;
    case vt_Array: return ft_Array;
    case vt_Record: return ft_ADT;
    case vt_DataSet: return ft_DataSet;
    case vt_WideString: return ft_WideString;
    case vt_Boolean: return ft_Boolean;
    case vt_Integer: return ft_Integer;
    case vt_LargeInt: return ft_Largeint;
    case vt_Float: return ft_Float;
    case vt_Currency: return ft_Currency;
    case vt_DateTime: return ft_DateTime;
    case vt_ByteStream: return ft_Blob;
    default: return ft_Unknown;
  }
}

// ---- TMemoryStream ---------------------------------------------------------

void TMemoryStream::SetPosition(int64_t p) noexcept { position_ = p < 0 ? 0 : (p > Size() ? Size() : p); }

// The count is cut to the bytes left after the position. For example, with size 10, position 7 and
// count 5, 3 bytes are copied and the position ends at 10. A count of zero or less copies nothing
// and leaves the position.
int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  const int64_t n = count <= 0 ? 0 : std::min(count, Size() - position_);
  if (n > 0) std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

// Bytes from the position on are overwritten, and the string grows only when the write ends past
// it. For example, size 4, position 2 and 5 bytes give size 7, and the first 2 bytes stay.
void TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return;
  const auto end = static_cast<size_t>(position_ + count);
  if (end > data_.size()) data_.resize(end);
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ += count;
}

// The position goes back to 0 with the new content; SetByteStream relies on this and puts its
// saved position back afterwards.
void TMemoryStream::Assign(std::string bytes) {
  data_ = std::move(bytes);
  position_ = 0;
}

void TMemoryStream::Clear() noexcept {
  data_.clear();
  position_ = 0;
}

// ---- TRtcValueObject -------------------------------------------------------

RtcString TRtcValueObject::ToCode() const {
  // The text is built by the class's own write_Code into a growing buffer and taken out whole at
  // the end.
  TRtcHugeString out;
  write_Code(out);
  return out.ResultText();
}

// The object lives in the parameter, so it is destroyed when this returns, after DetachData has
// moved its data out. No object gives no stream.
std::unique_ptr<TMemoryStream> DetachAndFree(std::unique_ptr<TRtcValueObject> object) {
  return object ? object->DetachData() : nullptr;
}

// Each enum value has a case; only a number outside the enum reaches the throw below.
std::unique_ptr<TRtcValueObject> ObjectFromType(TRtcValueKind kind) {
  switch (kind) {
    case vt_Null: return nullptr;
    case vt_Variable: return std::make_unique<TRtcVariableName>();
    case vt_FunctionCall: return std::make_unique<TRtcFunctionInfo>();
    case vt_Exception: return std::make_unique<TRtcExceptionValue>();
    case vt_Array: return std::make_unique<TRtcArray>();
    case vt_Record: return std::make_unique<TRtcRecord>();
    case vt_DataSet: return std::make_unique<TRtcDataSet>();
    case vt_Text: return std::make_unique<TRtcTextValue>();
    case vt_String: return std::make_unique<TRtcStringValue>();
    case vt_WideString: return std::make_unique<TRtcWideStringValue>();
    case vt_Boolean: return std::make_unique<TRtcBooleanValue>();
    case vt_Integer: return std::make_unique<TRtcIntegerValue>();
    case vt_LargeInt: return std::make_unique<TRtcLargeIntValue>();
    case vt_Float: return std::make_unique<TRtcFloatValue>();
    case vt_Currency: return std::make_unique<TRtcCurrencyValue>();
    case vt_DateTime: return std::make_unique<TRtcDateTimeValue>();
    case vt_ByteStream: return std::make_unique<TRtcByteStream>();
    // vt_Variant gives an empty holder, not a simple value.
    case vt_Variant: return std::make_unique<TRtcValue>();
  }
  throw Exception("Unsupported object type in function ObjectFromType.");
}

// Holders, records, arrays and data sets count as complex here; StoreObject uses this to decide
// whether a stored object may be replaced.
bool IsSimpleValue(const TRtcValueObject* object) noexcept {
  return object == nullptr || dynamic_cast<const TRtcSimpleValue*>(object) != nullptr;
}

// ---- TRtcSimpleValue: defaults raise the conversion errors -------------------

void TRtcSimpleValue::CannotGet(const char* target) const {
  // target carries its own leading " to " and closing period, so the message reads, for example,
  // "Can not convert TRtcBooleanValue to Currency.".
  throw EConvertError(std::string("Can not convert ") + ClassName() + target);
}
void TRtcSimpleValue::CannotSet(const char* source) const {
  throw EConvertError(std::string("Can not convert ") + source + " to " + ClassName() + ".");
}

bool TRtcSimpleValue::GetBoolean() const { CannotGet(" to Boolean."); }
RtcCurrency TRtcSimpleValue::GetCurrency() const { CannotGet(" to Currency."); }
TDateTime TRtcSimpleValue::GetDateTime() const { CannotGet(" to TDateTime."); }
RtcString TRtcSimpleValue::GetException() const { CannotGet(" to TRtcExceptionValue."); }
RtcString TRtcSimpleValue::GetVarName() const { CannotGet(" to TRtcVariableName."); }
int32_t TRtcSimpleValue::GetInteger() const { CannotGet(" to Integer."); }
int64_t TRtcSimpleValue::GetLargeInt() const { CannotGet(" to Integer."); }
double TRtcSimpleValue::GetFloat() const { CannotGet(" to Float."); }
// The default goes through GetString, so any class with a working GetString also reads as wide
// text; a boolean gives "T" or "F".
RtcWideString TRtcSimpleValue::GetWideString() const { return AnsiToWide(GetString()); }
RtcString TRtcSimpleValue::GetText() const { return GetString(); }
// Only TRtcByteStream overrides this; every other simple value raises.
TMemoryStream* TRtcSimpleValue::GetByteStream() { CannotGet(" to TStream."); }

void TRtcSimpleValue::SetBoolean(bool) { CannotSet("Boolean"); }
void TRtcSimpleValue::SetCurrency(RtcCurrency) { CannotSet("Currency"); }
void TRtcSimpleValue::SetDateTime(TDateTime) { CannotSet("TDateTime"); }
void TRtcSimpleValue::SetException(std::string_view) { CannotSet("TRtcExceptionValue"); }
void TRtcSimpleValue::SetVarName(std::string_view) { CannotSet("TRtcVariableName"); }
void TRtcSimpleValue::SetInteger(int32_t) { CannotSet("Integer"); }
// Keeps only the low 32 bits and forwards to SetInteger. On an integer value 4294967301 is stored
// as 5; on a class without SetInteger the error names "Integer" as the source.
void TRtcSimpleValue::SetLargeInt(int64_t value) { SetInteger(static_cast<int32_t>(static_cast<uint32_t>(value))); }
void TRtcSimpleValue::SetFloat(double) { CannotSet("Float"); }
void TRtcSimpleValue::SetString(std::string_view) { CannotSet("String"); }
// Converted to 8-bit text and handed to SetString, so only classes that accept SetString take wide
// text.
void TRtcSimpleValue::SetWideString(std::u16string_view value) { SetString(WideToAnsi(value)); }
void TRtcSimpleValue::SetText(std::string_view value) { SetString(value); }
void TRtcSimpleValue::SetByteStream(TMemoryStream*) { CannotSet("TStream"); }

namespace {

// Checked conversions of doubles; false when out of range or not a number.
bool DoubleToInt64(double v, int64_t& out) {
  // The test is written as a negated range so that NaN also fails. The upper bound is exclusive
  // because 2^63 itself does not fit in int64_t.
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return false;
  // The cast truncates toward zero, so callers round or truncate before calling when they need
  // another rule.
  out = static_cast<int64_t>(v);
  return true;
}
// Rounds to nearest, ties to even (the FPU's default rounding).
bool RoundToInt64(double v, int64_t& out) { return DoubleToInt64(std::nearbyint(v), out); }

// Going through uint32_t keeps the low 32 bits; 4294967297 gives 1 and 2147483648 gives
// -2147483648.
int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// units / 10000 rounded to nearest, ties to even.
int64_t CurrencyRound(int64_t units) {
  // Division truncates toward zero and the remainder takes the sign of units. 25000 gives q=2,
  // r=5000, and q is even, so 2. 35000 gives 4, and -15000 gives q=-1, r=-5000, so -2. 12345 gives
  // 1.
  int64_t q = units / 10000;
  const int64_t r = units % 10000;
  const int64_t ar = r < 0 ? -r : r;
  // q & 1 also finds odd negative quotients in two's complement, since -1 & 1 is 1.
  if (ar > 5000 || (ar == 5000 && (q & 1) != 0)) q += r < 0 ? -1 : 1;
  return q;
}

template <class T>
const T& SameClass(const TRtcValueObject& source, const TRtcValueObject& self) {
  // The cast alone would accept a derived class, such as a function info for a record. The exact
  // typeid check also refuses it, and it refuses two classes that share a ClassName.
  const T* s = dynamic_cast<const T*>(&source);
  if (!s || typeid(source) != typeid(self))
    throw Exception(std::string("Can not copy ") + source.ClassName() + " into " + self.ClassName() + ".");
  return *s;
}

}  // namespace

// ---- Boolean, numbers, date/time ---------------------------------------------

void TRtcBooleanValue::CopyFrom(const TRtcValueObject& s) { value_ = SameClass<TRtcBooleanValue>(s, *this).value_; }
std::unique_ptr<TRtcValueObject> TRtcBooleanValue::CopyOf() const { return std::make_unique<TRtcBooleanValue>(value_); }
void TRtcBooleanValue::SetNull(bool reset) {
  if (reset) value_ = false;
}

void TRtcIntegerValue::CopyFrom(const TRtcValueObject& s) { value_ = SameClass<TRtcIntegerValue>(s, *this).value_; }
std::unique_ptr<TRtcValueObject> TRtcIntegerValue::CopyOf() const { return std::make_unique<TRtcIntegerValue>(value_); }
RtcString TRtcIntegerValue::GetString() const { return std::to_string(value_); }
void TRtcIntegerValue::SetNull(bool reset) {
  if (reset) value_ = 0;
}

void TRtcLargeIntValue::CopyFrom(const TRtcValueObject& s) { value_ = SameClass<TRtcLargeIntValue>(s, *this).value_; }
std::unique_ptr<TRtcValueObject> TRtcLargeIntValue::CopyOf() const {
  return std::make_unique<TRtcLargeIntValue>(value_);
}
RtcCurrency TRtcLargeIntValue::GetCurrency() const {
  int64_t units;
  // Overflow in the scaling by 10000 raises; the largest value that still converts is
  // 922337203685477.
  if (__builtin_mul_overflow(value_, int64_t{10000}, &units)) CannotGet(" to Currency.");
  return {units};
}
RtcString TRtcLargeIntValue::GetString() const { return std::to_string(value_); }
void TRtcLargeIntValue::SetNull(bool reset) {
  if (reset) value_ = 0;
}

void TRtcFloatValue::CopyFrom(const TRtcValueObject& s) { value_ = SameClass<TRtcFloatValue>(s, *this).value_; }
std::unique_ptr<TRtcValueObject> TRtcFloatValue::CopyOf() const { return std::make_unique<TRtcFloatValue>(value_); }
int32_t TRtcFloatValue::GetInteger() const { return Low32(GetLargeInt()); }
int64_t TRtcFloatValue::GetLargeInt() const {
  int64_t r;
  if (!RoundToInt64(value_, r)) CannotGet(" to Integer.");
  return r;
}
RtcCurrency TRtcFloatValue::GetCurrency() const {
  int64_t r;
  // Scaled before rounding, so the fifth decimal rounds: 1.23456 becomes 12345.6 and then 12346
  // units.
  if (!RoundToInt64(value_ * 10000.0, r)) CannotGet(" to Currency.");
  return {r};
}
RtcString TRtcFloatValue::GetString() const { return RtcFloatToStr(value_); }
void TRtcFloatValue::SetNull(bool reset) {
  if (reset) value_ = 0;
}

void TRtcCurrencyValue::CopyFrom(const TRtcValueObject& s) { value_ = SameClass<TRtcCurrencyValue>(s, *this).value_; }
std::unique_ptr<TRtcValueObject> TRtcCurrencyValue::CopyOf() const {
  return std::make_unique<TRtcCurrencyValue>(value_);
}
// Rounds to whole units with ties to even; 25000 units (2.5) give 2.
int32_t TRtcCurrencyValue::GetInteger() const { return Low32(CurrencyRound(value_.units)); }
int64_t TRtcCurrencyValue::GetLargeInt() const { return CurrencyRound(value_.units); }
RtcString TRtcCurrencyValue::GetString() const { return RtcCurrToStr(value_); }
void TRtcCurrencyValue::SetNull(bool reset) {
  if (reset) value_ = {};
}

void TRtcDateTimeValue::CopyFrom(const TRtcValueObject& s) { value_ = SameClass<TRtcDateTimeValue>(s, *this).value_; }
std::unique_ptr<TRtcValueObject> TRtcDateTimeValue::CopyOf() const {
  return std::make_unique<TRtcDateTimeValue>(value_);
}
int32_t TRtcDateTimeValue::GetInteger() const { return Low32(GetLargeInt()); }
int64_t TRtcDateTimeValue::GetLargeInt() const {
  int64_t r;
  // Truncation keeps the day and drops the time of day. 45000.75 gives 45000, and -1.5 gives -1.
  if (!DoubleToInt64(std::trunc(value_), r)) CannotGet(" to Integer.");
  return r;
}
RtcCurrency TRtcDateTimeValue::GetCurrency() const {
  int64_t r;
  // The time of day survives as currency decimals; 0.5 (noon) gives 5000 units.
  if (!RoundToInt64(value_ * 10000.0, r)) CannotGet(" to Currency.");
  return {r};
}
RtcString TRtcDateTimeValue::GetString() const { return RtcDateTimeToStr(value_); }
void TRtcDateTimeValue::SetNull(bool reset) {
  if (reset) value_ = 0;
}

// ---- Texts ---------------------------------------------------------------------

namespace {
bool TextToBoolean(std::string_view t) {
  // Any text longer than 5 bytes is true without further checks, so "FALSE " with a trailing space
  // is true.
  if (t.size() > 5) return true;
  const RtcString u = UpperCaseAscii(t);
  // Case does not matter. "no", "f" and "" are false, while "2" or "yes" is true.
  return !(u.empty() || u == "0" || u == "F" || u == "N" || u == "FALSE" || u == "NO");
}
}  // namespace

bool TRtcTextualValue::GetBoolean() const { return TextToBoolean(NumberText()); }
// The parsers give 0 for empty text and raise EConvertError for other text that is not a number.
int32_t TRtcTextualValue::GetInteger() const { return RtcStrToInt(NumberText()); }
int64_t TRtcTextualValue::GetLargeInt() const { return RtcStrToInt64(NumberText()); }
double TRtcTextualValue::GetFloat() const { return RtcStrToFloat(NumberText()); }
RtcCurrency TRtcTextualValue::GetCurrency() const { return RtcStrToCurr(NumberText()); }
TDateTime TRtcTextualValue::GetDateTime() const { return RtcStrToDateTime(NumberText()); }

void TRtcStringValue::CopyFrom(const TRtcValueObject& s) { value_ = SameClass<TRtcStringValue>(s, *this).value_; }
std::unique_ptr<TRtcValueObject> TRtcStringValue::CopyOf() const { return std::make_unique<TRtcStringValue>(value_); }
// The stored bytes are passed through Utf8ToText for GetText, while GetString returns them
// unchanged.
RtcString TRtcStringValue::GetText() const { return Utf8ToText(value_); }
RtcWideString TRtcStringValue::GetWideString() const { return AnsiToWide(value_); }
void TRtcStringValue::SetNull(bool reset) {
  if (reset) value_.clear();
}

void TRtcSharedStringValue::CopyFrom(const TRtcValueObject& s) {
  // Copying the shared pointer shares the buffer with the source instead of copying the bytes.
  value_ = SameClass<TRtcSharedStringValue>(s, *this).value_;
}
std::unique_ptr<TRtcValueObject> TRtcSharedStringValue::CopyOf() const {
  return std::make_unique<TRtcSharedStringValue>(value_);
}
// A missing buffer reads as empty; the function-local static gives a reference that stays valid
// after the call.
const RtcString& TRtcSharedStringValue::Bytes() const noexcept {
  static const RtcString kEmpty;
  return value_ ? *value_ : kEmpty;
}
RtcString TRtcSharedStringValue::GetText() const { return Utf8ToText(Bytes()); }
RtcWideString TRtcSharedStringValue::GetWideString() const { return AnsiToWide(Bytes()); }
void TRtcSharedStringValue::SetNull(bool reset) {
  if (reset) value_.reset();
}
// A new buffer of its own; other owners of the old shared buffer keep seeing the old bytes.
void TRtcSharedStringValue::SetString(std::string_view value) {
  value_ = std::make_shared<const RtcString>(value);
}

void TRtcTextValue::CopyFrom(const TRtcValueObject& s) { value_ = SameClass<TRtcTextValue>(s, *this).value_; }
std::unique_ptr<TRtcValueObject> TRtcTextValue::CopyOf() const {
  auto r = std::make_unique<TRtcTextValue>();
  r->value_ = value_;
  return r;
}
// Checks the stored UTF-8 bytes directly, not the decoded NumberText; for the ASCII words tested
// both give the same result.
bool TRtcTextValue::GetBoolean() const { return TextToBoolean(value_); }
RtcString TRtcTextValue::GetText() const { return Utf8ToText(value_); }
RtcWideString TRtcTextValue::GetWideString() const { return AnsiToWide(value_); }
void TRtcTextValue::SetNull(bool reset) {
  if (reset) value_.clear();
}
// SetText encodes to UTF-8 before storing, while SetString stores the bytes as given.
void TRtcTextValue::SetText(std::string_view value) { value_ = TextToUtf8(value); }
// Decoded first so the number parsers get 8-bit text.
RtcString TRtcTextValue::NumberText() const { return Utf8ToText(value_); }

void TRtcWideStringValue::CopyFrom(const TRtcValueObject& s) {
  value_ = SameClass<TRtcWideStringValue>(s, *this).value_;
}
std::unique_ptr<TRtcValueObject> TRtcWideStringValue::CopyOf() const {
  auto r = std::make_unique<TRtcWideStringValue>();
  r->value_ = value_;
  return r;
}
RtcString TRtcWideStringValue::GetString() const { return WideToAnsi(value_); }
// Converted to 8-bit first, then passed through Utf8ToText like the other text values.
RtcString TRtcWideStringValue::GetText() const { return Utf8ToText(WideToAnsi(value_)); }
void TRtcWideStringValue::SetNull(bool reset) {
  if (reset) value_.clear();
}
void TRtcWideStringValue::SetString(std::string_view value) { value_ = AnsiToWide(value); }

void TRtcNamedTextValue::SetNull(bool reset) {
  if (reset) value_.clear();
}
// An exact class match: although both derive from this base, an exception value cannot be copied
// into a variable name or the reverse.
void TRtcNamedTextValue::CopyText(const TRtcValueObject& s) {
  if (typeid(s) != typeid(*this))
    throw Exception(std::string("Can not copy ") + s.ClassName() + " into " + ClassName() + ".");
  // The static_cast holds because the typeid check above has passed.
  value_ = static_cast<const TRtcNamedTextValue&>(s).value_;
}
std::unique_ptr<TRtcValueObject> TRtcExceptionValue::CopyOf() const {
  return std::make_unique<TRtcExceptionValue>(value_);
}
std::unique_ptr<TRtcValueObject> TRtcVariableName::CopyOf() const {
  auto r = std::make_unique<TRtcVariableName>();
  r->value_ = value_;
  return r;
}

// ---- Byte stream -----------------------------------------------------------------

void TRtcByteStream::CopyFrom(const TRtcValueObject& s) {
  const auto& src = SameClass<TRtcByteStream>(s, *this);
  // A source without a stream leaves this value without one too, freeing any stream it had.
  if (!src.stream_) {
    stream_.reset();
    return;
  }
  // The bytes and the read position are both copied, so the copy is independent of the source's
  // stream.
  auto copy = std::make_unique<TMemoryStream>(src.stream_->Bytes());
  copy->SetPosition(src.stream_->Position());
  stream_ = std::move(copy);
}

// Goes through CopyFrom so both copy paths share one rule.
std::unique_ptr<TRtcValueObject> TRtcByteStream::CopyOf() const {
  auto r = std::make_unique<TRtcByteStream>();
  r->CopyFrom(*this);
  return r;
}

// The raw bytes whatever the position; empty when no stream exists yet.
RtcString TRtcByteStream::GetString() const { return stream_ ? stream_->Bytes() : RtcString(); }

// Created on first call. The pointer stays owned by this value and stays valid until
// SetNull(true), DetachData or the value is freed.
TMemoryStream* TRtcByteStream::GetByteStream() {
  if (!stream_) stream_ = std::make_unique<TMemoryStream>();
  return stream_.get();
}

void TRtcByteStream::SetNull(bool reset) {
  if (reset) stream_.reset();
}

void TRtcByteStream::SetByteStream(TMemoryStream* stream) {
  // Handing in the value's own stream changes nothing; no stream frees the own one.
  if (stream == stream_.get()) return;
  if (!stream) {
    stream_.reset();
    return;
  }
  // The position is saved before Assign, because Assign resets it to 0; SetPosition then clamps it
  // to the new size.
  const int64_t at = stream->Position();
  if (!stream_) stream_ = std::make_unique<TMemoryStream>();
  stream_->Assign(stream->Bytes());
  stream_->SetPosition(at);
}

// ---- Read helpers of the typed accessors -----------------------------------------

namespace rtc_detail {
namespace {

constexpr const char* kUnable = "Unable to convert ";

[[noreturn]] void Cannot(const TRtcValueObject* o, const char* prefix, const char* target) {
  throw EConvertError(std::string(prefix) + o->ClassName() + target);
}

// Default for no object; the simple value's own conversion; a holder's content
// (with the holder's prefix); else the conversion error.
template <class R, class F>
R ReadSimple(TRtcValueObject* o, const char* prefix, const char* target, F get) {
  // The loop walks down through nested holders. After the first holder the message prefix becomes
  // "Unable to convert ". An empty holder or no object gives R{}: 0, false, empty text or no
  // pointer.
  for (;;) {
    if (!o) return R{};
    if (auto* s = dynamic_cast<TRtcSimpleValue*>(o)) return get(*s);
    auto* h = dynamic_cast<TRtcValue*>(o);
    // Anything neither simple nor a holder raises, for example "Can not convert TRtcRecord to
    // Integer.".
    if (!h) Cannot(o, prefix, target);
    o = h->GetObject();
    prefix = kUnable;
  }
}

template <class C>
C* ReadObject(TRtcValueObject* o, const char* prefix, const char* target) {
  for (;;) {
    if (!o) return nullptr;
    // dynamic_cast accepts derived classes, so reading a record also returns a function info, info
    // or session stored there.
    if (auto* c = dynamic_cast<C*>(o)) return c;
    auto* h = dynamic_cast<TRtcValue*>(o);
    if (!h) Cannot(o, prefix, target);
    o = h->GetObject();
    prefix = kUnable;
  }
}

// Fields without an object are skipped and do not get a separator. Fields a=1, b empty and c="x"
// give "(a=1; c=x)".
void DisplayFields(RtcString& out, const TRtcRecord& r) {
  out += '(';
  bool first = true;
  for (int i = 0; i < r.FieldCount(); ++i) {
    TRtcValueObject* v = r.ObjectAt(i);
    if (!v) continue;
    if (!first) out += "; ";
    first = false;
    out += r.NameAt(i);
    out += '=';
    // Through ReadString, so nested records show as nested parentheses.
    out += ReadString(v, "Can not convert ");
  }
  out += ')';
}

}  // namespace

bool ReadBoolean(TRtcValueObject* o, const char* p) {
  return ReadSimple<bool>(o, p, " to Boolean.", [](TRtcSimpleValue& s) { return s.GetBoolean(); });
}
int32_t ReadInteger(TRtcValueObject* o, const char* p) {
  return ReadSimple<int32_t>(o, p, " to Integer.", [](TRtcSimpleValue& s) { return s.GetInteger(); });
}
int64_t ReadLargeInt(TRtcValueObject* o, const char* p) {
  return ReadSimple<int64_t>(o, p, " to LargeInt.", [](TRtcSimpleValue& s) { return s.GetLargeInt(); });
}
double ReadFloat(TRtcValueObject* o, const char* p) {
  return ReadSimple<double>(o, p, " to Float.", [](TRtcSimpleValue& s) { return s.GetFloat(); });
}
RtcCurrency ReadCurrency(TRtcValueObject* o, const char* p) {
  return ReadSimple<RtcCurrency>(o, p, " to Currency.", [](TRtcSimpleValue& s) { return s.GetCurrency(); });
}
TDateTime ReadDateTime(TRtcValueObject* o, const char* p) {
  return ReadSimple<TDateTime>(o, p, " to TDateTime.", [](TRtcSimpleValue& s) { return s.GetDateTime(); });
}
RtcString ReadText(TRtcValueObject* o, const char* p) {
  return ReadSimple<RtcString>(o, p, " to String.", [](TRtcSimpleValue& s) { return s.GetText(); });
}
RtcWideString ReadWideString(TRtcValueObject* o, const char* p) {
  return ReadSimple<RtcWideString>(o, p, " to String.", [](TRtcSimpleValue& s) { return s.GetWideString(); });
}
RtcString ReadException(TRtcValueObject* o, const char* p) {
  return ReadSimple<RtcString>(o, p, " to TRtcExceptionValue.", [](TRtcSimpleValue& s) { return s.GetException(); });
}
RtcString ReadVarName(TRtcValueObject* o, const char* p) {
  return ReadSimple<RtcString>(o, p, " to TRtcVariableName.", [](TRtcSimpleValue& s) { return s.GetVarName(); });
}
TMemoryStream* ReadByteStream(TRtcValueObject* o, const char* p) {
  // For a byte-stream value this creates its stream on demand, although the calling accessor is
  // const.
  return ReadSimple<TMemoryStream*>(o, p, " to ByteStream.", [](TRtcSimpleValue& s) { return s.GetByteStream(); });
}
TRtcArray* ReadArray(TRtcValueObject* o, const char* p) { return ReadObject<TRtcArray>(o, p, " to TRtcArray."); }
TRtcRecord* ReadRecord(TRtcValueObject* o, const char* p) { return ReadObject<TRtcRecord>(o, p, " to TRtcRecord."); }
TRtcFunctionInfo* ReadFunctionInfo(TRtcValueObject* o, const char* p) {
  return ReadObject<TRtcFunctionInfo>(o, p, " to TRtcFunctionInfo.");
}
TRtcDataSet* ReadDataSet(TRtcValueObject* o, const char* p) {
  return ReadObject<TRtcDataSet>(o, p, " to TRtcDataSet.");
}

RtcString ReadString(TRtcValueObject* o, const char* prefix) {
  // Holders are unwrapped first; unlike ReadSimple, this can also turn containers into display
  // text.
  while (auto* h = dynamic_cast<TRtcValue*>(o)) {
    o = h->GetObject();
    prefix = kUnable;
  }
  if (!o) return {};
  if (auto* s = dynamic_cast<TRtcSimpleValue*>(o)) return s->GetString();
  RtcString out;
  // Function infos and infos also take this branch because they derive from TRtcRecord; only their
  // fields are shown.
  if (auto* r = dynamic_cast<TRtcRecord*>(o)) {
    DisplayFields(out, *r);
  } else if (auto* a = dynamic_cast<TRtcArray*>(o)) {
    // Elements are joined with no separator and empty positions add nothing, so 1, "a" and an
    // empty position give "1a".
    for (int i = 0; i < a->Count(); ++i) out += ReadString(a->GetObject(i), "Can not convert ");
  } else if (auto* d = dynamic_cast<TRtcDataSet*>(o)) {
    // Rows are separated by CRLF and each is shown like a record's fields; a row without an array
    // shows as "()".
    for (int row = 0; row < d->RowCount(); ++row) {
      if (row > 0) out += "\r\n";
      out += '(';
      const TRtcArray* a = d->RowAt(row);
      bool first = true;
      for (int c = 0; a && c < d->FieldCount(); ++c) {
        TRtcValueObject* v = a->GetObject(c);
        if (!v) continue;
        if (!first) out += "; ";
        first = false;
        out += d->FieldNameAt(c);
        out += '=';
        out += ReadString(v, "Can not convert ");
      }
      out += ')';
    }
  } else {
    Cannot(o, prefix, " to String.");
  }
  return out;
}

// Matches by GetType, so a shared string value reports vt_String and a typed SetString writes into
// it, giving it bytes of its own.
TRtcSimpleValue* SameKind(TRtcValueObject* stored, TRtcValueKind kind) {
  if (!stored || stored->GetType() != kind) return nullptr;
  return dynamic_cast<TRtcSimpleValue*>(stored);
}

}  // namespace rtc_detail

// ---- Holder ----------------------------------------------------------------------

TRtcValue::~TRtcValue() = default;

TRtcValueKind TRtcValue::GetType() const { return object_ ? object_->GetType() : vt_Null; }

// Refused when the holder has any content, even a simple one. An empty source leaves the holder
// empty.
void TRtcValue::CopyFrom(const TRtcValueObject& source) {
  if (object_) throw Exception("Can not merge objects. This Value Object already has data.");
  const auto& src = SameClass<TRtcValue>(source, *this);
  if (src.object_) object_ = src.object_->CopyOf();
}

// The content is freed even when it has no data to give; a holder with an integer returns no
// stream and ends up empty.
std::unique_ptr<TMemoryStream> TRtcValue::DetachData() {
  if (!object_) return nullptr;
  auto stream = object_->DetachData();
  object_.reset();
  return stream;
}

std::unique_ptr<TRtcValueObject> TRtcValue::CopyOf() const { return object_ ? object_->CopyOf() : nullptr; }

std::unique_ptr<TRtcValueObject> TRtcValue::StoreObject(std::unique_ptr<TRtcValueObject>& owned,
                                                        const TRtcValueObject* source, bool asCopy) {
  // The candidate is source when copying, else the object handed in.
  const TRtcValueObject* object = asCopy ? source : owned.get();
  if (object && object == object_.get()) {
    if (!asCopy) owned.release();  // the caller handed in what is already ours
    return nullptr;
  }
  // Storing none: copy mode frees the old object, while take-over mode returns it to the caller,
  // which is how TakeObject works.
  if (object_ && !object) {
    if (asCopy) {
      object_.reset();
      return nullptr;
    }
    return std::move(object_);
  }
  // A stored simple value may be replaced. A complex one raises; owned is then not moved from, so
  // the caller's pointer still frees it.
  if (object_ && !IsSimpleValue(object_.get()))
    throw Exception(std::string("Value of type ") + object_->ClassName() +
                    " allready assigned.\r\nSet to NULL before assigning a different object.");
  // In copy mode with no source and an empty holder, this stores none and the holder stays empty.
  object_ = asCopy ? (source ? source->CopyOf() : nullptr) : std::move(owned);
  return nullptr;
}

}  // namespace zorvex
