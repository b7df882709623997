// The code format: writing every value kind to a text builder and reading it
// back from one text and one position, without copying the rest of the text.
// Containers read into new lists and take them over only when complete, so a
// failed read leaves the object as it was.
#include <algorithm>
#include <charconv>

#include "rtcConv.h"
#include "rtcInfo.h"
#include "rtcInfo_internal.h"

namespace zorvex {

namespace {

// ---- Reader building blocks ------------------------------------------------------

// Bounds the nesting of values being read on this thread.
thread_local int t_depth = 0;
class DepthGuard {
 public:
  DepthGuard() {
    if (++t_depth > kMaxCodeDepth) {
      --t_depth;
      throw Exception("Nesting of values too deep.");
    }
  }
  ~DepthGuard() { --t_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

// Rejects a start before the text or at its end, so reading from an empty text or past the last
// value always throws.
void CheckStart(std::string_view text, int64_t pos) {
  if (pos < 0) throw Exception("Starting position < 0 !?");
  if (pos >= static_cast<int64_t>(text.size())) throw Exception("No more data. Starting position beyond end-of-String.");
}

// Checks SPEC "=" at pos (letter case ignored); returns the offset after "=".
size_t ExpectSpec(std::string_view text, int64_t pos, std::string_view spec) {
  CheckStart(text, pos);
  const auto p = static_cast<size_t>(pos);
  if (text.size() - p < spec.size() + 1) throw Exception("Expected object type specifier not found.");
  for (size_t i = 0; i < spec.size(); ++i)
    if (AsciiUpper(text[p + i]) != spec[i]) throw Exception("Expected object type specifier not found.");
  if (text[p + spec.size()] != '=') throw Exception("Expected object type specifier not found.");
  return p + spec.size() + 1;
}

// A short body: everything after SPEC "=" up to the next ";".
std::string_view ReadShortBody(std::string_view text, int64_t& pos, std::string_view spec) {
  const size_t p = ExpectSpec(text, pos, spec);
  const size_t e = text.find(';', p);
  if (e == std::string_view::npos) throw Exception("END-MARK missing.");
  pos = static_cast<int64_t>(e + 1);
  return text.substr(p, e - p);
}

// A counted body: SPEC "=" [LENGTH '"' bytes '"'] ";". Returns the bytes.
std::string_view ReadCountedBody(std::string_view text, int64_t& pos, std::string_view spec) {
  const size_t p = ExpectSpec(text, pos, spec);
  if (p < text.size() && text[p] == ';') {
    pos = static_cast<int64_t>(p + 1);
    return {};
  }
  const size_t q = text.find('"', p);
  if (q == std::string_view::npos) throw Exception("String START-MARK missing.");
  const std::string_view lengthText = text.substr(p, q - p);
  uint64_t length = 0;
  if (!lengthText.empty()) {
    const auto [end, ec] = std::from_chars(lengthText.data(), lengthText.data() + lengthText.size(), length);
    if (ec != std::errc() || end != lengthText.data() + lengthText.size())
      throw EConvertError("'" + std::string(lengthText) + "' is not a valid integer value");
  }
  const size_t start = q + 1;
  const size_t left = text.size() - start;
  // The two trailing bytes are the closing quote and ";". Checking left < 2 first keeps left - 2
  // from wrapping, and comparing length against it keeps start + length inside the text, so the
  // index reads below stay in range.
  if (left < 2 || length > left - 2) throw Exception("Not enough data.");
  const size_t end = start + static_cast<size_t>(length);
  if (text[end] != '"') throw Exception("String END-MARK missing.");
  if (text[end + 1] != ';') throw Exception("COMMAND END-MARK missing.");
  pos = static_cast<int64_t>(end + 2);
  return text.substr(start, static_cast<size_t>(length));
}

// Text from pos up to the next mark; pos moves past the mark.
std::string_view ReadUpTo(std::string_view text, int64_t& pos, char mark, const char* missing) {
  const auto p = static_cast<size_t>(pos);
  // A position at or past the end finds no mark and raises the caller's message.
  const size_t e = p < text.size() ? text.find(mark, p) : std::string_view::npos;
  if (e == std::string_view::npos) throw Exception(missing);
  pos = static_cast<int64_t>(e + 1);
  return text.substr(p, e - p);
}

// An element count; empty is 0.
int64_t ReadCount(std::string_view body, const char* missing) {
  if (body.empty()) return 0;
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (ec != std::errc() || end != body.data() + body.size()) throw Exception(missing);
  return v;
}

// False only for the empty body, a single "0", "F", "f", "N" or "n", and any case of "NO" or
// "FALSE". Any other text is true, so "OFF" or "0.0" reads as true.
bool ShortBoolean(std::string_view t) {
  switch (t.size()) {
    case 0: return false;
    case 1: return !(t[0] == '0' || AsciiUpper(t[0]) == 'F' || AsciiUpper(t[0]) == 'N');
    case 2: return !SameTextAscii(t, "NO");
    case 5: return !SameTextAscii(t, "FALSE");
    default: return true;
  }
}

// Value specifiers by kind; vt_Variant has none.
constexpr std::string_view kSpecs[] = {"X", "V", "FC", "E", "AR", "RE", "DS", "T", "S",
                                       "W", "B", "I",  "L", "F", "C",  "D",  "BS"};

// The kind a specifier names (letter case ignored), or -1.
int KindOfSpec(std::string_view spec) {
  // Both sides pad a missing second character with '\0', so "B" matches only "B" and never "BS".
  // The index into kSpecs is the kind value returned.
  if (spec.empty() || spec.size() > 2) return -1;
  const char a = AsciiUpper(spec[0]);
  const char b = spec.size() > 1 ? AsciiUpper(spec[1]) : '\0';
  for (int k = 0; k <= vt_ByteStream; ++k) {
    const std::string_view s = kSpecs[k];
    if (s[0] == a && (s.size() > 1 ? s[1] : '\0') == b) return k;
  }
  return -1;
}

using info_detail::kFieldSpecs;

// ---- Writer building blocks ----------------------------------------------------------

void AppendNumber(TRtcHugeString& out, int64_t v) {
  // 24 bytes hold any int64 in decimal, sign included.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.Append(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

// SPEC "=" [body] ";" in one piece.
void WriteShort(TRtcHugeString& out, std::string_view spec, std::string_view body) {
  char buf[64];
  // When spec, "=", body and ";" fit in the stack buffer, they go out in a single Append. Longer
  // bodies fall back to four separate appends.
  if (spec.size() + body.size() + 2 <= sizeof buf) {
    size_t n = spec.copy(buf, spec.size());
    buf[n++] = '=';
    n += body.copy(buf + n, body.size());
    buf[n++] = ';';
    out.Append(std::string_view(buf, n));
    return;
  }
  out.Append(spec);
  out.Append('=');
  out.Append(body);
  out.Append(';');
}

// SPEC "=" COUNT ";" (a count is written also when it is 0).
void WriteShortCount(TRtcHugeString& out, std::string_view spec, int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  WriteShort(out, spec, std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

// SPEC "=" number ";", zero as the empty body.
void WriteShortNumber(TRtcHugeString& out, std::string_view spec, int64_t v) {
  // Zero becomes "I=;" rather than "I=0;". The readers of these bodies get an empty string in that
  // case.
  if (v == 0) return WriteShort(out, spec, {});
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  WriteShort(out, spec, std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

// SPEC "=" LENGTH '"' bytes '"' ";", or SPEC "=;" when empty.
void WriteCounted(TRtcHugeString& out, std::string_view spec, std::string_view bytes) {
  // Example: "hi" under spec "S" writes "S=2\"" in one piece, then the bytes, then "\";".
  if (bytes.empty()) return WriteShort(out, spec, {});
  char buf[32];
  size_t n = spec.copy(buf, spec.size());
  buf[n++] = '=';
  n = static_cast<size_t>(std::to_chars(buf + n, buf + sizeof buf, bytes.size()).ptr - buf);
  buf[n++] = '"';
  out.Append(std::string_view(buf, n));
  out.Append(bytes);
  out.Append(std::string_view("\";", 2));
}

// A missing object is written as a null value, which ReadObjectCode turns back into nullptr.
void WriteNullCode(TRtcHugeString& out) { out.Append(std::string_view("X=;", 3)); }

void WriteObjectCode(TRtcHugeString& out, const TRtcValueObject* o) {
  if (o)
    o->write_Code(out);
  else
    WriteNullCode(out);
}

// Each 16-bit unit is stored low byte first, which is the order the wide-string reader
// reassembles.
std::string WideToLittleEndian(std::u16string_view w) {
  std::string r(w.size() * 2, '\0');
  for (size_t i = 0; i < w.size(); ++i) {
    r[2 * i] = static_cast<char>(w[i] & 0xFF);
    r[2 * i + 1] = static_cast<char>(w[i] >> 8);
  }
  return r;
}

}  // namespace

// ---- Any value -------------------------------------------------------------------------

std::unique_ptr<TRtcValueObject> ReadObjectCode(std::string_view text, int64_t& position) {
  // Every nested value passes through here, so this guard counts the nesting depth of records,
  // arrays and values.
  DepthGuard depth;
  if (position < 0) throw Exception("Starting position < 0 !?");
  const auto p = static_cast<size_t>(position);
  // The spec is the text from position up to the first "="; the kind object then re-reads it from
  // the same, unchanged position.
  const size_t e = p < text.size() ? text.find('=', p) : std::string_view::npos;
  if (e == std::string_view::npos) throw Exception("Object type specifier not found.");
  const std::string_view spec = text.substr(p, e - p);
  const int kind = KindOfSpec(spec);
  // KindOfSpec ignores letter case, and the message shows the spec upper-cased.
  if (kind < 0) throw Exception("Unknown object type specifier \"" + UpperCaseAscii(spec) + "\".");
  if (kind == vt_Null) {
    // The null kind consumes "X=" and everything up to the next ";", then gives no object.
    ReadShortBody(text, position, "X");
    return nullptr;
  }
  std::unique_ptr<TRtcValueObject> o = ObjectFromType(static_cast<TRtcValueKind>(kind));
  o->from_Code(text, position);
  return o;
}

std::unique_ptr<TRtcValue> ValueFromCodeAt(std::string_view text, int64_t& position) {
  return info_detail::ReadValueAt(text, position, &TRtcValueObject::from_Code);
}

namespace {
// Reads one value from offset 0 and demands that it ends exactly at the end of the text. Any
// trailing byte makes the read throw, and the partly filled object is then dropped with the
// unique_ptr.
template <class T>
std::unique_ptr<T> ReadWhole(std::string_view text, std::unique_ptr<T> object) {
  int64_t pos = 0;
  object->from_Code(text, pos);
  if (pos != static_cast<int64_t>(text.size())) throw Exception("String contains more data than expected.");
  return object;
}
}  // namespace

std::unique_ptr<TRtcValue> ValueFromCode(std::string_view text) {
  return ReadWhole(text, std::make_unique<TRtcValue>());
}
std::unique_ptr<TRtcRecord> RecordFromCode(std::string_view text) {
  return ReadWhole(text, std::make_unique<TRtcRecord>());
}
std::unique_ptr<TRtcDataSet> DataSetFromCode(std::string_view text) {
  return ReadWhole(text, std::make_unique<TRtcDataSet>());
}

// ---- Simple values ------------------------------------------------------------------------

void TRtcBooleanValue::from_Code(std::string_view text, int64_t& position) {
  // Reads body "T" (what the writer emits for true) or an empty body (false), along with the other
  // forms that ShortBoolean accepts.
  value_ = ShortBoolean(ReadShortBody(text, position, "B"));
}
void TRtcBooleanValue::write_Code(TRtcHugeString& out) const { WriteShort(out, "B", value_ ? "T" : ""); }

void TRtcIntegerValue::from_Code(std::string_view text, int64_t& position) {
  value_ = RtcStrToInt(ReadShortBody(text, position, "I"));
}
void TRtcIntegerValue::write_Code(TRtcHugeString& out) const { WriteShortNumber(out, "I", value_); }

void TRtcLargeIntValue::from_Code(std::string_view text, int64_t& position) {
  value_ = RtcStrToInt64(ReadShortBody(text, position, "L"));
}
void TRtcLargeIntValue::write_Code(TRtcHugeString& out) const { WriteShortNumber(out, "L", value_); }

void TRtcFloatValue::from_Code(std::string_view text, int64_t& position) {
  value_ = RtcStrToFloat(ReadShortBody(text, position, "F"));
}
void TRtcFloatValue::write_Code(TRtcHugeString& out) const {
  // Zero is written with an empty body, and every other value goes through RtcFloatToStr.
  WriteShort(out, "F", value_ == 0 ? RtcString() : RtcFloatToStr(value_));
}

void TRtcCurrencyValue::from_Code(std::string_view text, int64_t& position) {
  value_ = RtcStrToCurr(ReadShortBody(text, position, "C"));
}
void TRtcCurrencyValue::write_Code(TRtcHugeString& out) const {
  // A currency with zero units is written with an empty body.
  WriteShort(out, "C", value_.units == 0 ? RtcString() : RtcCurrToStr(value_));
}

void TRtcDateTimeValue::from_Code(std::string_view text, int64_t& position) {
  value_ = RtcStrToDateTime(ReadShortBody(text, position, "D"));
}
void TRtcDateTimeValue::write_Code(TRtcHugeString& out) const { WriteShort(out, "D", RtcDateTimeToStr(value_)); }

void TRtcStringValue::from_Code(std::string_view text, int64_t& position) {
  value_.assign(ReadCountedBody(text, position, "S"));
}
void TRtcStringValue::write_Code(TRtcHugeString& out) const { WriteCounted(out, "S", value_); }

void TRtcSharedStringValue::from_Code(std::string_view text, int64_t& position) {
  // Each read builds a new shared string and replaces the held pointer, not the text it points to.
  value_ = std::make_shared<const RtcString>(ReadCountedBody(text, position, "S"));
}
// This writes the same "S" spec as the plain string kind, so ReadObjectCode gives back whichever
// kind "S" maps to in kSpecs.
void TRtcSharedStringValue::write_Code(TRtcHugeString& out) const { WriteCounted(out, "S", Bytes()); }

void TRtcTextValue::from_Code(std::string_view text, int64_t& position) {
  value_.assign(ReadCountedBody(text, position, "T"));
}
void TRtcTextValue::write_Code(TRtcHugeString& out) const { WriteCounted(out, "T", value_); }

void TRtcWideStringValue::from_Code(std::string_view text, int64_t& position) {
  const std::string_view bytes = ReadCountedBody(text, position, "W");
  // Bytes are paired low byte first. With an odd byte count, the last byte is dropped by the
  // halving.
  RtcWideString w(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < w.size(); ++i)
    w[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  value_ = std::move(w);
}
void TRtcWideStringValue::write_Code(TRtcHugeString& out) const {
  WriteCounted(out, "W", WideToLittleEndian(value_));
}

void TRtcExceptionValue::from_Code(std::string_view text, int64_t& position) {
  value_.assign(ReadCountedBody(text, position, "E"));
}
void TRtcExceptionValue::write_Code(TRtcHugeString& out) const { WriteCounted(out, "E", value_); }

void TRtcVariableName::from_Code(std::string_view text, int64_t& position) {
  value_.assign(ReadCountedBody(text, position, "V"));
}
void TRtcVariableName::write_Code(TRtcHugeString& out) const { WriteCounted(out, "V", value_); }

void TRtcByteStream::from_Code(std::string_view text, int64_t& position) {
  const std::string_view bytes = ReadCountedBody(text, position, "BS");
  // A stream is created on first use; the bytes are then copied into it.
  if (!stream_) stream_ = std::make_unique<TMemoryStream>();
  stream_->Assign(std::string(bytes));
}
void TRtcByteStream::write_Code(TRtcHugeString& out) const {
  WriteCounted(out, "BS", stream_ ? std::string_view(stream_->Bytes()) : std::string_view());
}

// ---- Containers ------------------------------------------------------------------------------

void TRtcValue::from_Code(std::string_view text, int64_t& position) {
  // Only an empty holder can read, and a read null value leaves it empty.
  if (object_) throw Exception("Can not merge data. TRtcValue object is already in use.");
  object_ = ReadObjectCode(text, position);
}
void TRtcValue::write_Code(TRtcHugeString& out) const { WriteObjectCode(out, object_.get()); }

void TRtcRecord::ReadRecordCode(std::string_view text, int64_t& position) {
  // Example: "RE=2;a:I=5;b:X=;" gives field "a" with an integer and field "b" with no object. Each
  // name runs up to the first ":" and is followed by one full value.
  const int64_t count = ReadCount(ReadShortBody(text, position, "RE"), "TRtcRecord.from_Code: Field Count missing.");
  FieldList fields;
  for (int64_t i = 0; i < count; ++i) {
    const std::string_view name = ReadUpTo(text, position, ':', "END-MARK missing.");
    fields.Add(name, ReadObjectCode(text, position));
  }
  // Fields go into a local list and are taken over only after every value has been read, so a
  // failure part way leaves fields_ as it was.
  fields_ = std::move(fields);
}

void TRtcRecord::WriteRecordCode(TRtcHugeString& out) const {
  WriteShortCount(out, "RE", fields_.Count());
  for (int i = 0; i < fields_.Count(); ++i) {
    const std::string& name = fields_.GetName(i);
    // Names of under 63 bytes are sent with their ":" in one Append from the 64-byte buffer.
    if (name.size() < 63) {
      char buf[64];
      name.copy(buf, name.size());
      buf[name.size()] = ':';
      out.Append(std::string_view(buf, name.size() + 1));
    } else {
      out.Append(name);
      out.Append(':');
    }
    WriteObjectCode(out, fields_.Object(i).get());
  }
}

void TRtcRecord::from_Code(std::string_view text, int64_t& position) {
  if (HasFields()) throw Exception("Can not merge Record data. TRtcRecord object is already in use.");
  ReadRecordCode(text, position);
}
void TRtcRecord::write_Code(TRtcHugeString& out) const { WriteRecordCode(out); }

void TRtcFunctionInfo::from_Code(std::string_view text, int64_t& position) {
  // The code is "FC=" name ";" followed by a whole record.
  if (HasFields()) throw Exception("Can not merge Function Calls. TRtcFunctionInfo is already in use.");
  const std::string_view name = ReadShortBody(text, position, "FC");
  ReadRecordCode(text, position);
  // The name is stored only after the record has been read, so a failed read also keeps the old
  // FunctionName.
  FunctionName.assign(name);
}
void TRtcFunctionInfo::write_Code(TRtcHugeString& out) const {
  WriteShort(out, "FC", FunctionName);
  WriteRecordCode(out);
}

void TRtcArray::from_Code(std::string_view text, int64_t& position) {
  if (!items_.empty()) throw Exception("Can not merge Arrays. TRtcArray is already in use.");
  const int64_t count = ReadCount(ReadShortBody(text, position, "AR"), "TRtcArray.from_Code: Field Count missing.");
  std::vector<std::unique_ptr<TRtcValueObject>> items;
  // Every element takes at least 3 bytes ("X=;"), so the text bounds what a count may reserve.
  const auto left = static_cast<int64_t>(text.size()) - position;
  if (count > 0) items.reserve(static_cast<size_t>(std::min(count, left / 3)));
  // A null element is kept as a null pointer.
  for (int64_t i = 0; i < count; ++i) items.push_back(ReadObjectCode(text, position));
  items_ = std::move(items);
}
void TRtcArray::write_Code(TRtcHugeString& out) const {
  WriteShortCount(out, "AR", Count());
  for (const auto& o : items_) WriteObjectCode(out, o.get());
}

namespace {
thread_local int64_t t_rowLimit = 0;
}  // namespace

// The constructor saves the thread's previous limit and the destructor restores it, so limits nest
// on a thread. A limit of 0 or less is not checked by the data-set reader.
TRtcCodeRowLimit::TRtcCodeRowLimit(int64_t rows) noexcept : saved_(t_rowLimit) { t_rowLimit = rows; }
TRtcCodeRowLimit::~TRtcCodeRowLimit() { t_rowLimit = saved_; }
int64_t TRtcCodeRowLimit::Current() noexcept { return t_rowLimit; }

void TRtcDataSet::from_Code(std::string_view text, int64_t& position) {
  if (fields_.Count() > 0 || !rows_.empty())
    throw Exception("Can not merge DataSet data. TRtcDataSet object is already in use.");
  // Each column is NAME ":" SPEC "," SIZE "," REQUIRED ";", and the column list is followed by
  // "ROWS=" count ";" and then one value per row.
  const int64_t columns =
      ReadCount(ReadShortBody(text, position, "DS"), "TRtcDataSet.from_Code: Field Count missing.");
  FieldList fields;
  for (int64_t i = 0; i < columns; ++i) {
    const std::string_view name = ReadUpTo(text, position, ':', "END-MARK missing.");
    const std::string_view spec = ReadUpTo(text, position, ',', "MID-MARK missing.");
    const std::string_view size = ReadUpTo(text, position, ',', "MID-MARK missing.");
    const std::string_view required = ReadUpTo(text, position, ';', "END-MARK missing.");
    const int type = info_detail::FieldSpecIndex(spec);
    if (type < 0) throw Exception("Unknown Field Type specifier \"" + std::string(spec) + "\".");
    // The column counts as required only when its flag is "T" in either case. The size text goes
    // through RtcStrToInt.
    fields.Add(name, TRtcFieldDef{static_cast<TRtcFieldTypes>(type), RtcStrToInt(size), SameTextAscii(required, "T")});
  }
  const int64_t count =
      ReadCount(ReadShortBody(text, position, "ROWS"), "TRtcDataSet.from_Code: Row Count missing.");
  // The row count is checked against the thread's limit before any row is read.
  if (t_rowLimit > 0 && count > t_rowLimit)
    throw Exception("Data set of " + std::to_string(count) + " rows, at most " + std::to_string(t_rowLimit) + ".");
  std::vector<std::unique_ptr<TRtcArray>> rows;
  for (int64_t i = 0; i < count; ++i) {
    // Rows are read directly rather than through ReadObjectCode, so each row takes its own depth
    // step here.
    DepthGuard depth;
    // Peeks for "X=" (either letter case) to accept a null row; any other row must be an array.
    if (position >= 0 && static_cast<size_t>(position) + 1 < text.size() && AsciiUpper(text[size_t(position)]) == 'X' &&
        text[size_t(position) + 1] == '=') {
      ReadShortBody(text, position, "X");
      rows.push_back(nullptr);
      continue;
    }
    auto row = std::make_unique<TRtcArray>();
    row->from_Code(text, position);
    rows.push_back(std::move(row));
  }
  // Columns and rows are taken over together only after every row has been read, so a failed read
  // leaves the data set as it was.
  fields_ = std::move(fields);
  rows_ = std::move(rows);
}

void TRtcDataSet::write_Code(TRtcHugeString& out) const {
  WriteShortCount(out, "DS", fields_.Count());
  for (int i = 0; i < fields_.Count(); ++i) {
    const TRtcFieldDef& f = fields_.Object(i);
    out.Append(fields_.GetName(i));
    out.Append(':');
    // A type above ft_FMTBcd is written with the first field spec.
    out.Append(f.type <= ft_FMTBcd ? kFieldSpecs[f.type] : kFieldSpecs[0]);
    out.Append(',');
    AppendNumber(out, f.size);
    // The size is always written as digits, 0 included, followed by ",T;" or ",F;" for the
    // required flag.
    out.Append(f.required ? std::string_view(",T;") : std::string_view(",F;"));
  }
  out.Append(std::string_view("ROWS=", 5));
  AppendNumber(out, RowCount());
  out.Append(';');
  // A null row is written as "X=;", which the reader turns back into a null row.
  for (const auto& r : rows_) WriteObjectCode(out, r.get());
}

}  // namespace zorvex
