// The XML-RPC form of the value model: the writer for every kind, and a
// tolerant reader (letter case, aliases, comments, nested value and data
// wrappers, fault structs, data sets, method calls and responses, named and
// positional parameters).
//
// The reader works on one text and one position. It looks ahead at an
// element without consuming it to pick the kind, then lets the new object
// read itself. Containers read into new lists and take them over only when
// complete, so a failed read leaves the object as it was. Each tag is parsed
// a bounded number of times, so reading is linear in the text; nesting deeper
// than kMaxCodeDepth is refused.
#include <algorithm>
#include <cmath>

#include "rtcConv.h"
#include "rtcInfo.h"
#include "rtcInfo_internal.h"

namespace zorvex {

namespace xmlrpc_detail {

using info_detail::CivilFromDays;
using info_detail::kFieldSpecs;

// Every reader error carries this prefix.
[[noreturn]] void Fail(std::string_view what) {
  throw Exception("XML-RPC Error: " + std::string(what));
}

// Bounds the nesting of elements being read on this thread.
thread_local int t_depth = 0;
// Counts nested reads on this thread. ReadAny, each params level in ReadItem, and ReadHolder each
// hold one level for their lifetime.
class DepthGuard {
 public:
  DepthGuard() {
    // A throwing constructor means the destructor never runs, so the count is taken back here
    // before failing.
    if (++t_depth > kMaxCodeDepth) {
      --t_depth;
      Fail("Nesting of values too deep.");
    }
  }
  ~DepthGuard() { --t_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

// XML white space only; other control characters count as text.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The tags the format knows; every other name is tgOther.
// clang-format off
enum TagId : char {
  // The values index kTagNames, and the char underlying type lets Frame stack them in a
  // std::string.
  tgOther, tgValue, tgData, tgString, tgInt, tgBoolean, tgDouble, tgDateTime, tgBase64, tgStruct,
  tgMember, tgName, tgArray, tgNil, tgMethodCall, tgMethodName, tgMethodResponse, tgParams, tgParam,
  tgFault,
};
// Names as messages show them (upper-cased, aliases mapped), by TagId.
constexpr const char* kTagNames[] = {
  "", "VALUE", "DATA", "STRING", "INT", "BOOLEAN", "DOUBLE", "DATETIME.ISO8601", "BASE64", "STRUCT",
  "MEMBER", "NAME", "ARRAY", "NIL", "METHODCALL", "METHODNAME", "METHODRESPONSE", "PARAMS", "PARAM",
  "FAULT",
};
struct TagAlias {
  std::string_view name;
  TagId id;
};
// Several spellings map to one id. METHODFAULT is read as a plain struct, whose first member then
// decides the kind.
constexpr TagAlias kTagAliases[] = {
  {"VALUE", tgValue}, {"DATA", tgData}, {"STRING", tgString}, {"INT", tgInt}, {"I4", tgInt},
  {"BOOLEAN", tgBoolean}, {"DOUBLE", tgDouble}, {"DATETIME.ISO8601", tgDateTime},
  {"DATETIME", tgDateTime}, {"TIMESTAMP", tgDateTime}, {"BASE64", tgBase64},
  {"BASE64BINARY", tgBase64}, {"BINARY", tgBase64}, {"STRUCT", tgStruct}, {"METHODFAULT", tgStruct},
  {"MEMBER", tgMember}, {"NAME", tgName}, {"ARRAY", tgArray}, {"NIL", tgNil},
  {"METHODCALL", tgMethodCall}, {"CALL", tgMethodCall}, {"METHODNAME", tgMethodName},
  {"METHODRESPONSE", tgMethodResponse}, {"PARAMS", tgParams}, {"PARAM", tgParam}, {"FAULT", tgFault},
};
// clang-format on

// Tag names compare without regard to ASCII letter case, start-tag aliases mapped.
TagId IdOfTag(std::string_view raw) {
  // Sizes are compared first, so SameTextAscii runs only on names of equal length.
  for (const TagAlias& a : kTagAliases)
    if (a.name.size() == raw.size() && SameTextAscii(a.name, raw)) return a.id;
  return tgOther;
}

// End tags are shown with the upper-case name from kTagNames, so messages do not depend on how the
// text spelt them.
std::string EndTagText(TagId id) {
  return "</" + std::string(kTagNames[id]) + ">";
}

struct Tag {
  TagId id = tgOther;
  std::string_view raw;  // the name as written
  bool end = false;
  bool selfClosing = false;
  size_t after = 0;  // offset just past ">"

  // Is and Ends ignore selfClosing; callers check it where an element may be empty.
  bool Is(TagId t) const { return !end && id == t; }
  bool Ends(TagId t) const { return end && id == t; }
  // The tag as messages show it: "NAME", "/NAME" or "NAME/", upper-cased with aliases mapped.
  std::string Shown() const {
    return (end ? "/" : "") + (id == tgOther ? UpperCaseAscii(raw) : std::string(kTagNames[id])) +
           (selfClosing ? "/" : "");
  }
};

// A reading position in one text.
struct Cursor {
  std::string_view t;
  size_t p;

  bool AtEnd() const { return p >= t.size(); }

  // Skips blanks, comments, "<!...>" declarations and "<?...?>" instructions.
  void SkipJunk() {
    // Loops so any run of blanks, comments, declarations and instructions is skipped. A '<' as the
    // last character stays for Peek, which then reports the missing ">".
    for (;;) {
      while (p < t.size() && IsBlank(t[p])) ++p;
      if (p + 1 >= t.size() || t[p] != '<') return;
      size_t e;
      if (t[p + 1] == '!') {
        // compare with a count of 4 clamps at the end of the text, so a short tail simply does not
        // match.
        if (t.compare(p, 4, "<!--") == 0) {
          e = t.find("-->", p + 4);
          if (e == std::string_view::npos) Fail("Tag closing \"-->\" expected, but missing.");
          p = e + 3;
        } else {
          // A "<!" that is not a comment, such as a document type declaration, ends at the next
          // '>'.
          e = t.find('>', p + 2);
          if (e == std::string_view::npos) Fail("Tag closing \">\" expected, but missing.");
          p = e + 1;
        }
      } else if (t[p + 1] == '?') {
        e = t.find("?>", p + 2);
        if (e == std::string_view::npos) Fail("Tag closing \"?>\" expected, but missing.");
        p = e + 2;
      } else {
        return;
      }
    }
  }

  // After junk: true when a tag starts here.
  bool AtTag() {
    SkipJunk();
    return p < t.size() && t[p] == '<';
  }

  // The tag after junk, not consumed (the position stays after the junk).
  Tag Peek() {
    SkipJunk();
    if (p >= t.size()) Fail("Tag opening \"<\" expected, but missing.");
    if (t[p] != '<') Fail(std::string("Tag opening \"<\" expected, but \"") + t[p] + "\" found.");
    const size_t e = t.find('>', p + 1);
    if (e == std::string_view::npos) Fail("Tag closing \">\" expected, but missing.");
    Tag tag;
    tag.after = e + 1;
    // Trimming before and after the slashes makes "< /Value >" an end tag and "<nil />"
    // self-closing. Attributes would stay in raw and turn the tag into tgOther.
    std::string_view inner = Trim(t.substr(p + 1, e - p - 1));
    if (!inner.empty() && inner.front() == '/') {
      tag.end = true;
      inner.remove_prefix(1);
    }
    if (!inner.empty() && inner.back() == '/') {
      tag.selfClosing = true;
      inner.remove_suffix(1);
    }
    tag.raw = Trim(inner);
    tag.id = IdOfTag(tag.raw);
    return tag;
  }

  Tag Take() {
    Tag tag = Peek();
    p = tag.after;
    return tag;
  }

  // The raw text from the position up to the next "<" (or the end).
  std::string_view TakeText() {
    // Stops at any '<', so a comment inside text ends the text there.
    const size_t e = std::min(t.find('<', p), t.size());
    const std::string_view r = t.substr(p, e - p);
    p = e;
    return r;
  }

  // Consumes the end tag of id.
  void ExpectEnd(TagId id) {
    // SkipJunk first, so the end-of-text test looks past blanks and comments.
    SkipJunk();
    if (AtEnd()) Fail("Tag " + EndTagText(id) + " expected, but missing.");
    const Tag tag = Peek();
    if (!tag.Ends(id))
      Fail("Tag <" + tag.Shown() + "> found, while " + EndTagText(id) + " was expected.");
    p = tag.after;
  }

  // The start tag of id (not consumed), or an error naming it.
  Tag ExpectStart(TagId id) {
    SkipJunk();
    if (AtEnd() || t[p] != '<')
      Fail("Type identifier <" + std::string(kTagNames[id]) + "> expected, but missing.");
    Tag tag = Peek();
    if (!tag.Is(id))
      Fail("Tag <" + std::string(kTagNames[id]) + "> expected, but <" + tag.Shown() + "> found.");
    // Returned unconsumed so the caller can look at selfClosing before moving past it.
    return tag;
  }
};

// The end tags one element still expects, innermost last.
class Frame {
 public:
  // raw_ starts at the frame's position, so without wrappers RawStart is where the element began.
  explicit Frame(Cursor& c) : c_(c), raw_(c.p) {}

  // Consumes any number of <value> and <data> wrappers.
  void OpenWrappers() {
    // A self-closing <value/> is not opened, and LookAhead treats it as an empty element. raw_
    // moves inside each wrapper, so RawStart ends up just inside the innermost one.
    for (;;) {
      if (!c_.AtTag()) return;
      const Tag tag = c_.Peek();
      if (tag.end || tag.selfClosing || (tag.id != tgValue && tag.id != tgData)) return;
      closers_.push_back(tag.id);
      c_.p = tag.after;
      raw_ = c_.p;
    }
  }
  bool Wrapped() const { return !closers_.empty(); }
  // Where plain text of the innermost wrapper starts.
  size_t RawStart() const { return raw_; }
  void Expect(TagId id) { closers_.push_back(id); }

  // Lists the still-open end tags innermost first.
  [[noreturn]] void FailMissing() const {
    std::string m = "Closing Tag(s) missing: ";
    for (auto i = closers_.rbegin(); i != closers_.rend(); ++i)
      m.append(EndTagText(static_cast<TagId>(*i)));
    Fail(m);
  }

  // Consumes the expected end tags, innermost first.
  void Close() {
    // Each expected end tag must come next, in order; only blanks and comments may sit between
    // them.
    while (!closers_.empty()) {
      c_.SkipJunk();
      if (c_.AtEnd()) FailMissing();
      const Tag tag = c_.Peek();
      const auto expected = static_cast<TagId>(closers_.back());
      if (!tag.Ends(expected))
        Fail("Tag <" + tag.Shown() + "> found, while " + EndTagText(expected) + " was expected.");
      c_.p = tag.after;
      closers_.pop_back();
    }
  }

 private:
  Cursor& c_;
  size_t raw_;
  std::string closers_;  // TagIds; a short stack stays inside the string
};

// What an element at a position holds.
enum class Shape { None, Value, Response };
struct Look {
  // The defaults describe plain text inside a wrapper: a value of kind string.
  Shape shape = Shape::Value;
  TRtcValueKind kind = vt_String;
};

// The name of the first member of a struct whose start tag was just consumed,
// empty when it does not start with <member><name>.
std::string_view FirstMemberName(Cursor c) {
  // The cursor is a copy, so looking into the struct moves nothing for the caller. Only the first
  // member decides.
  if (!c.AtTag()) return {};
  Tag tag = c.Peek();
  if (!tag.Is(tgMember) || tag.selfClosing) return {};
  c.p = tag.after;
  if (!c.AtTag()) return {};
  tag = c.Peek();
  if (!tag.Is(tgName) || tag.selfClosing) return {};
  c.p = tag.after;
  return Trim(c.TakeText());
}

// Picks the kind of the element at the cursor without consuming it.
Look LookAhead(Cursor c) {
  // Works on a copy of the cursor, so nothing is consumed. Text under a wrapper is a string, and
  // any self-closing tag such as <nil/> or <string/> is Shape::None, read as null. Otherwise the
  // type tag picks the kind.
  Frame f(c);
  f.OpenWrappers();
  c.SkipJunk();
  Look look;
  if (c.AtEnd()) {
    // Without wrappers, plain text or the end of the text is an error.
    if (!f.Wrapped()) Fail("Tag opening \"<\" expected, but missing.");
    return look;  // plain (empty) text
  }
  if (c.t[c.p] != '<') {
    if (!f.Wrapped())
      Fail(std::string("Tag opening \"<\" expected, but \"") + c.t[c.p] + "\" found.");
    return look;
  }
  const Tag tag = c.Peek();
  if (tag.end) {
    if (f.Wrapped()) return look;  // <value></value>
    Fail("Type identifier expected, <" + tag.Shown() + "> found.");
  }
  if (tag.selfClosing) {
    look.shape = Shape::None;
    return look;
  }
  switch (tag.id) {
    case tgString:
      look.kind = vt_String;
      break;
    case tgInt:
      // <int> and <i4> are read as 64-bit values.
      look.kind = vt_LargeInt;
      break;
    case tgBoolean:
      look.kind = vt_Boolean;
      break;
    case tgDouble:
      look.kind = vt_Float;
      break;
    case tgDateTime:
      look.kind = vt_DateTime;
      break;
    case tgBase64:
      look.kind = vt_ByteStream;
      break;
    case tgArray:
      look.kind = vt_Array;
      break;
    case tgMethodCall:
      look.kind = vt_FunctionCall;
      break;
    case tgFault:
      look.kind = vt_Exception;
      break;
    case tgMethodResponse:
    // A response, or a bare params or param list, found where a value is expected.
    case tgParams:
    case tgParam:
      look.shape = Shape::Response;
      break;
    case tgStruct: {
      c.p = tag.after;
      const std::string_view first = FirstMemberName(c);
      // The first member decides: the data-set names give a data set, the fault names an
      // exception, anything else a record.
      if (SameTextAscii(first, "RTC.DATASET.FIELDS") || SameTextAscii(first, "RTC.DATASET.ROWS"))
        look.kind = vt_DataSet;
      else if (SameTextAscii(first, "faultCode") || SameTextAscii(first, "faultString"))
        look.kind = vt_Exception;
      else
        look.kind = vt_Record;
      break;
    }
    case tgNil:
      // A self-closing <nil/> was handled above, so <nil> with content ends up here.
      Fail("<NIL/> expected, <" + tag.Shown() + "> found.");
    default:
      // The </value> option is named only when a wrapper is open.
      if (f.Wrapped()) Fail("Type identifier or </value> expected (<" + tag.Shown() + "> found).");
      Fail("Type identifier expected, <" + tag.Shown() + "> found.");
  }
  return look;
}

// Text of a string element: the entities of the format replaced, anything
// unknown (or a number above 255) kept as written.
std::string Unescape(std::string_view s) {
  // "a&lt;b" gives "a<b". "&#300;", unknown names and a '&' without ';' in the next seven
  // characters are kept as written. An unmatched '&' is copied and scanning goes on after it, so
  // the text that follows is kept too.
  if (s.find('&') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, amp - i));
    i = amp + 1;
    // The ';' must fall within seven characters after '&', which bounds the entity name.
    const size_t semi = s.substr(i, 7).find(';');
    if (semi == std::string_view::npos) {
      out += '&';
      continue;
    }
    const std::string_view name = s.substr(i, semi);
    int ch = -1;
    if (SameTextAscii(name, "lt"))
      ch = '<';
    else if (SameTextAscii(name, "gt"))
      ch = '>';
    else if (SameTextAscii(name, "amp"))
      ch = '&';
    else if (SameTextAscii(name, "quot"))
      ch = '"';
    else if (SameTextAscii(name, "apos"))
      ch = '\'';
    else if (SameTextAscii(name, "nbsp"))
      ch = ' ';
    else if (name.size() >= 2 && name[0] == '#') {
      int v = 0;
      // A non-digit sets v to -1 and ends the loop. Names of at most six characters cannot
      // overflow int.
      for (size_t k = 1; k < name.size() && v >= 0; ++k)
        v = (name[k] >= '0' && name[k] <= '9') ? v * 10 + (name[k] - '0') : -1;
      if (v >= 0 && v <= 255) ch = v;
    }
    if (ch < 0) {
      out += '&';
      continue;
    }
    out += static_cast<char>(ch);
    i += semi + 1;
  }
  return out;
}

// Only '&' and '<' are escaped, which is enough for element text; '>' and quotes go out as they
// are.
void AppendEscaped(TRtcHugeString& out, std::string_view s) {
  size_t i = 0;
  for (;;) {
    const size_t e = s.find_first_of("&<", i);
    if (e == std::string_view::npos) {
      out.Append(s.substr(i));
      return;
    }
    out.Append(s.substr(i, e - i));
    out.Append(s[e] == '&' ? std::string_view("&amp;") : std::string_view("&lt;"));
    i = e + 1;
  }
}

// Text to boolean as the value model reads texts.
bool TextBoolean(std::string_view t) {
  // Only empty text, "0" and the listed words in any letter case are false. Anything else, such as
  // "1", "yes" or "x", is true.
  return !(t.empty() || t == "0" || SameTextAscii(t, "F") || SameTextAscii(t, "N") ||
           SameTextAscii(t, "FALSE") || SameTextAscii(t, "NO"));
}

// An empty spec gives ft_Unknown, while an unknown one throws.
TRtcFieldTypes FieldTypeOfSpec(std::string_view spec) {
  if (spec.empty()) return ft_Unknown;
  const int type = info_detail::FieldSpecIndex(spec);
  if (type >= 0) return static_cast<TRtcFieldTypes>(type);
  throw Exception("Unknown Field Type specifier \"" + std::string(spec) + "\".");
}

// The type tag a simple class reads.
TagId TypeTagOf(TRtcValueKind kind) {
  // Integer and LargeInt share <int>, and Float and Currency share <double>. Text kinds fall to
  // <string>.
  switch (kind) {
    case vt_Boolean:
      return tgBoolean;
    case vt_Integer:
    case vt_LargeInt:
      return tgInt;
    case vt_Float:
    case vt_Currency:
      return tgDouble;
    case vt_DateTime:
      return tgDateTime;
    case vt_ByteStream:
      return tgBase64;
    default:
      return tgString;
  }
}

// Reads the members of a struct whose start tag was consumed, up to its end
// tag (left for the frame); calls read(name) for each member that has a value,
// with the cursor at the value.
template <class F>
void ReadMembers(Cursor& c, Frame& f, F&& read) {
  // Stops at the first end tag without checking it, and the frame then requires </struct>. A
  // self-closing <member/> is skipped, and a self-closing <name/> gives an empty name. After read
  // returns, </member> must follow, so a member with two values fails.
  for (;;) {
    c.SkipJunk();
    if (c.AtEnd()) f.FailMissing();
    const Tag tag = c.Peek();
    if (tag.end) return;
    if (!tag.Is(tgMember)) Fail("Tag <" + tag.Shown() + "> found, but <MEMBER> expected.");
    c.p = tag.after;
    if (tag.selfClosing) continue;
    c.SkipJunk();
    if (c.AtEnd()) Fail("Tag <NAME> expected, but missing.");
    if (c.t[c.p] != '<') Fail("<Struct><Member> Tags followed by plain data (<Name> expected).");
    const Tag nameTag = c.Peek();
    if (!nameTag.Is(tgName)) Fail("Tag <NAME> expected, but <" + nameTag.Shown() + "> found.");
    c.p = nameTag.after;
    std::string_view name;
    if (!nameTag.selfClosing) {
      name = Trim(c.TakeText());
      c.ExpectEnd(tgName);
    }
    c.SkipJunk();
    if (c.AtEnd()) Fail("Tag </MEMBER> expected, but missing.");
    if (!c.Peek().Ends(tgMember)) read(name);  // a member without a value is skipped
    c.ExpectEnd(tgMember);
  }
}

// A parameter or response value with its name, if it had one.
struct Item {
  std::string name;
  bool named = false;
  std::unique_ptr<TRtcValueObject> object;
};

// A number of an ISO date text; anything but digits is refused.
int IsoNumber(std::string_view s) {
  // A blank or empty part reads 0. At most 9 digits keeps the value inside int.
  s = Trim(s);
  if (s.empty()) return 0;
  if (s.size() > 9) throw EConvertError("Invalid DateTime format.");
  int v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') throw EConvertError("Invalid DateTime format.");
    v = v * 10 + (ch - '0');
  }
  return v;
}

// The part of s up to sep (all of s when sep is missing); s keeps the rest.
std::string_view TakePart(std::string_view& s, char sep) {
  const size_t at = s.find(sep);
  const std::string_view part = s.substr(0, at);
  s = at == std::string_view::npos ? std::string_view() : s.substr(at + 1);
  return part;
}

// Writes only the last two decimal digits, so callers pass values below 100; the year is split
// into two calls.
void Append2(std::string& out, unsigned v) {
  out += static_cast<char>('0' + v / 10 % 10);
  out += static_cast<char>('0' + v % 10);
}

}  // namespace xmlrpc_detail

using namespace xmlrpc_detail;

// Reader and writer of every value class; a friend of the containers so that
// it can fill their lists in one take-over. Called by the thread that owns
// the value tree.
class TRtcXmlRpcFormat {
 public:
  // Reads the element at the cursor into a new object of the kind LookAhead picks; null for
  // Shape::None.
  static std::unique_ptr<TRtcValueObject> ReadAny(Cursor& c);
  // Reads into an existing object, whose own class fixes which element it accepts.
  static void Read(TRtcValueObject& o, Cursor& c);
  // Appends o's XML-RPC form; null writes <nil/> inside a value.
  static void Write(TRtcHugeString& out, const TRtcValueObject* o);

 private:
  static void ReadSimple(TRtcSimpleValue& v, Cursor& c);
  static void ReadException(TRtcExceptionValue& v, Cursor& c);
  static void ReadRecord(TRtcRecord& r, Cursor& c);
  static void ReadFunction(TRtcFunctionInfo& fi, Cursor& c);
  static void ReadArray(TRtcArray& a, Cursor& c);
  static void ReadDataSet(TRtcDataSet& d, Cursor& c);
  static void ReadHolder(TRtcValue& v, Cursor& c);
  static std::unique_ptr<TRtcValueObject> ReadResponse(Cursor& c);
  static void ReadItem(Cursor& c, std::vector<Item>& items, bool& listed);
  static void ReadItems(Cursor& c, std::vector<Item>& items, bool& listed);
  static void AddUnnamed(TRtcRecord::FieldList& fields, TRtcArray*& array,
                         std::unique_ptr<TRtcValueObject> o);

  static void WriteSimple(TRtcHugeString& out, const TRtcSimpleValue& v);
  static void WriteException(TRtcHugeString& out, const TRtcExceptionValue& v);
  static void WriteStruct(TRtcHugeString& out, const TRtcRecord& r);
  static void WriteFunction(TRtcHugeString& out, const TRtcFunctionInfo& fi);
  static void WriteArray(TRtcHugeString& out, const TRtcArray& a);
  static void WriteDataSet(TRtcHugeString& out, const TRtcDataSet& d);
};

// ---- Reading -----------------------------------------------------------------------------

std::unique_ptr<TRtcValueObject> TRtcXmlRpcFormat::ReadAny(Cursor& c) {
  // One nesting level per value.
  DepthGuard depth;
  const Look look = LookAhead(c);
  // Shape::None consumes the wrappers, the self-closing element and the wrappers' end tags, then
  // gives null, as for "<value><nil/></value>".
  if (look.shape == Shape::None) {
    Frame f(c);
    f.OpenWrappers();
    c.Take();  // the self-closing element
    f.Close();
    return nullptr;
  }
  // LookAhead did not move c, so the new object reads from the same position, wrappers included.
  if (look.shape == Shape::Response) return ReadResponse(c);
  std::unique_ptr<TRtcValueObject> o = ObjectFromType(look.kind);
  switch (look.kind) {
    case vt_FunctionCall:
      ReadFunction(static_cast<TRtcFunctionInfo&>(*o), c);
      break;
    case vt_Record:
      ReadRecord(static_cast<TRtcRecord&>(*o), c);
      break;
    case vt_Array:
      ReadArray(static_cast<TRtcArray&>(*o), c);
      break;
    case vt_DataSet:
      ReadDataSet(static_cast<TRtcDataSet&>(*o), c);
      break;
    case vt_Exception:
      ReadException(static_cast<TRtcExceptionValue&>(*o), c);
      break;
    default:
      ReadSimple(static_cast<TRtcSimpleValue&>(*o), c);
      break;
  }
  return o;
}

// dynamic_cast also matches base classes, so holders come first and TRtcFunctionInfo is tried
// before TRtcRecord.
void TRtcXmlRpcFormat::Read(TRtcValueObject& o, Cursor& c) {
  if (auto* v = dynamic_cast<TRtcValue*>(&o)) return ReadHolder(*v, c);
  if (auto* fi = dynamic_cast<TRtcFunctionInfo*>(&o)) return ReadFunction(*fi, c);
  if (auto* r = dynamic_cast<TRtcRecord*>(&o)) return ReadRecord(*r, c);
  if (auto* a = dynamic_cast<TRtcArray*>(&o)) return ReadArray(*a, c);
  if (auto* d = dynamic_cast<TRtcDataSet*>(&o)) return ReadDataSet(*d, c);
  if (auto* e = dynamic_cast<TRtcExceptionValue*>(&o)) return ReadException(*e, c);
  if (auto* s = dynamic_cast<TRtcSimpleValue*>(&o)) return ReadSimple(*s, c);
  throw Exception("XML-RPC Error: " + std::string(o.ClassName()) + " has no XML-RPC form.");
}

// The expected tag comes from the object's own kind, so an <int> read into a boolean object fails.
// Plain text is accepted only for text kinds inside a wrapper, as in "<value>abc</value>".
void TRtcXmlRpcFormat::ReadSimple(TRtcSimpleValue& v, Cursor& c) {
  const TRtcValueKind kind = v.GetType();
  const TagId want = TypeTagOf(kind);
  const bool textual = want == tgString;
  Frame f(c);
  f.OpenWrappers();
  std::string_view content;
  bool plain = !c.AtTag();
  if (!plain) {
    const Tag tag = c.Peek();
    // An end tag right after the wrappers means no content, so "<value></value>" is an empty
    // string.
    plain = tag.end && f.Wrapped();
    if (!plain) {
      if (!tag.Is(want))
        Fail("Tag <" + std::string(kTagNames[want]) + "> expected, but <" + tag.Shown() +
             "> found.");
      c.p = tag.after;
      if (!tag.selfClosing) {
        content = c.TakeText();
        // As the innermost end tag, it is checked first by Close.
        f.Expect(want);
      }
    }
  }
  if (plain) {
    // A <value> holding plain text (or nothing) is a string.
    if (!textual || !f.Wrapped())
      Fail("Type identifier <" + std::string(kTagNames[want]) + "> expected, but missing.");
    // Going back to RawStart keeps the leading blanks that AtTag skipped, so plain string text is
    // read exactly as written.
    c.p = f.RawStart();
    content = c.TakeText();
  }
  f.Close();
  // Numbers and booleans are trimmed. String content keeps its blanks and has entities replaced,
  // and base64 is decoded as it stands.
  switch (kind) {
    case vt_Boolean:
      v.SetBoolean(TextBoolean(Trim(content)));
      break;
    case vt_Integer:
      v.SetInteger(RtcStrToInt(Trim(content)));
      break;
    case vt_LargeInt:
      v.SetLargeInt(RtcStrToInt64(Trim(content)));
      break;
    case vt_Float:
      v.SetFloat(RtcStrToFloat(Trim(content)));
      break;
    case vt_Currency:
      v.SetCurrency(RtcStrToCurr(Trim(content)));
      break;
    case vt_DateTime:
      // RtcISOToDateTime trims for itself.
      v.SetDateTime(RtcISOToDateTime(content));
      break;
    case vt_ByteStream:
      v.GetByteStream()->Assign(Base64Decode(content));
      break;
    case vt_WideString:
      v.SetWideString(Utf8ToWide(Unescape(content)));
      break;
    case vt_Variable:
      v.SetVarName(Unescape(content));
      break;
    default:
      v.SetString(Unescape(content));
      break;  // String, Text (its UTF-8 bytes as they stand)
  }
}

// Takes <fault><struct>... or the struct alone, with wrappers allowed at both levels, and <fault/>
// gives an empty exception. The result is "#code:message" when the code is set and not "0", else
// the message alone. faultCode 4 with faultString "x" gives "#4:x", the form WriteException splits
// again.
void TRtcXmlRpcFormat::ReadException(TRtcExceptionValue& v, Cursor& c) {
  Frame f(c);
  f.OpenWrappers();
  c.SkipJunk();
  if (c.AtEnd()) Fail("Type identifier <STRUCT> expected, but missing.");
  Tag tag = c.Peek();
  if (tag.Is(tgFault)) {
    c.p = tag.after;
    if (tag.selfClosing) {
      f.Close();
      v.SetException("");
      return;
    }
    f.Expect(tgFault);
    f.OpenWrappers();
    // Fails unless a struct comes next.
    tag = c.ExpectStart(tgStruct);
  } else if (!tag.Is(tgStruct)) {
    Fail("Tag <STRUCT> expected, but <" + tag.Shown() + "> found.");
  }
  c.p = tag.after;
  RtcString code, message;
  if (!tag.selfClosing) {
    f.Expect(tgStruct);
    ReadMembers(c, f, [&](std::string_view name) {
      // Members other than these two fail. Each must hold a simple value or nothing, and nothing
      // (such as <nil/>) counts as empty text.
      const bool isCode = SameTextAscii(name, "faultCode");
      if (!isCode && !SameTextAscii(name, "faultString"))
        Fail("\"faultCode\" or \"faultString\" expected, but \"" + UpperCaseAscii(name) +
             "\" found.");
      const std::unique_ptr<TRtcValueObject> o = ReadAny(c);
      if (!IsSimpleValue(o.get()))
        throw Exception(std::string("XML-RPC Error parsing \"fault\": ") +
                        (isCode ? "faultCode" : "faultString") +
                        " value expected, complex object found.");
      (isCode ? code : message) =
          o ? static_cast<const TRtcSimpleValue&>(*o).GetString() : RtcString();
    });
  }
  f.Close();
  v.SetException(!code.empty() && code != "0" ? "#" + code + ":" + message : message);
}

// Fields go into a new list that replaces r's only after every end tag matched, so a failed read
// leaves the record empty. Member values are read through ReadAny, so nesting recurses there.
void TRtcXmlRpcFormat::ReadRecord(TRtcRecord& r, Cursor& c) {
  if (r.HasFields())
    throw Exception("Can not merge Record data. TRtcRecord object is already in use.");
  Frame f(c);
  f.OpenWrappers();
  const Tag tag = c.ExpectStart(tgStruct);
  c.p = tag.after;
  TRtcRecord::FieldList fields;
  if (!tag.selfClosing) {
    f.Expect(tgStruct);
    ReadMembers(c, f, [&](std::string_view name) { fields.Add(name, ReadAny(c)); });
  }
  f.Close();
  r.fields_ = std::move(fields);
}

// The first unnamed value adds a "PARAMS" array field at its place in the order; later unnamed
// values are appended to that same array.
void TRtcXmlRpcFormat::AddUnnamed(TRtcRecord::FieldList& fields, TRtcArray*& array,
                                  std::unique_ptr<TRtcValueObject> o) {
  if (!array) {
    auto made = std::make_unique<TRtcArray>();
    array = made.get();
    fields.Add("PARAMS", std::move(made));
  }
  array->items_.push_back(std::move(o));
}

// The children of <methodCall> may come in any order, and a later <methodName> replaces an earlier
// one. One unnamed struct parameter spreads into fields. Named items give one field each, and
// unnamed ones gather in the PARAMS array.
void TRtcXmlRpcFormat::ReadFunction(TRtcFunctionInfo& fi, Cursor& c) {
  if (fi.HasFields())
    throw Exception("Can not merge Function Calls. TRtcFunctionInfo is already in use.");
  Frame f(c);
  f.OpenWrappers();
  const Tag tag = c.ExpectStart(tgMethodCall);
  c.p = tag.after;
  std::string name;
  std::vector<Item> items;
  bool listed = false;  // a <params> element that is not self-closing
  if (!tag.selfClosing) {
    f.Expect(tgMethodCall);
    for (;;) {
      c.SkipJunk();
      if (c.AtEnd()) f.FailMissing();
      const Tag t = c.Peek();
      if (t.end) break;
      if (t.Is(tgMethodName)) {
        c.p = t.after;
        if (!t.selfClosing) {
          name = Unescape(Trim(c.TakeText()));
          c.ExpectEnd(tgMethodName);
        }
      } else {
        ReadItem(c, items, listed);
      }
    }
  }
  f.Close();
  TRtcRecord::FieldList fields;
  if (items.size() == 1 && !items[0].named && items[0].object &&
      items[0].object->GetType() == vt_Record) {
    // A single struct parameter: its members are the parameters.
    fields = std::move(static_cast<TRtcRecord&>(*items[0].object).fields_);
  } else if (items.empty()) {
    // listed tells "<params></params>", which gives an empty PARAMS array, from a call without
    // params, which gives no fields. This matches what WriteFunction writes for each.
    if (listed) fields.Add("PARAMS", std::make_unique<TRtcArray>());
  } else {
    TRtcArray* array = nullptr;
    for (Item& i : items) {
      if (i.named)
        fields.Add(i.name, std::move(i.object));
      else
        AddUnnamed(fields, array, std::move(i.object));
    }
  }
  // Fields and name are taken over only after the whole call was read.
  fi.fields_ = std::move(fields);
  fi.FunctionName = std::move(name);
}

// One parameter: <params> or <param> with what they hold, <name> followed by
// a value, or a value.
void TRtcXmlRpcFormat::ReadItem(Cursor& c, std::vector<Item>& items, bool& listed) {
  // <params> and <param> may nest to any depth within the limit, and their contents flatten into
  // items. A <name>text</name> makes the next value a named item, and anything else is an unnamed
  // value.
  const Tag tag = c.Peek();
  if (tag.Is(tgParams) || tag.Is(tgParam)) {
    c.p = tag.after;
    if (tag.selfClosing) return;
    if (tag.id == tgParams) listed = true;
    // This recursion does not pass through ReadAny, so it takes its own depth level.
    DepthGuard depth;
    ReadItems(c, items, listed);
    // The end tag must match the start that was opened, params or param.
    c.ExpectEnd(tag.id);
  } else if (tag.Is(tgName)) {
    c.p = tag.after;
    Item item;
    item.named = true;
    if (!tag.selfClosing) {
      item.name = Trim(c.TakeText());
      c.ExpectEnd(tgName);
    }
    c.SkipJunk();
    // A name needs a value after it, not the end of its container.
    if (c.AtEnd()) Fail("Type identifier expected.");
    const Tag next = c.Peek();
    if (next.end) Fail("Type identifier expected, <" + next.Shown() + "> found.");
    item.object = ReadAny(c);
    items.push_back(std::move(item));
  } else {
    items.push_back(Item{{}, false, ReadAny(c)});
  }
}

// Stops at any end tag or at the end of the text. The caller's ExpectEnd or Close then reports a
// wrong one.
void TRtcXmlRpcFormat::ReadItems(Cursor& c, std::vector<Item>& items, bool& listed) {
  for (;;) {
    c.SkipJunk();
    if (c.AtEnd() || c.Peek().end) return;  // the caller checks its end tag
    ReadItem(c, items, listed);
  }
}

// None gives null, one unnamed item gives that object, and several unnamed items give an array.
// Any named item gives a record with the named fields plus a PARAMS array for the rest. A <fault>
// inside is read through ReadAny as an exception value.
std::unique_ptr<TRtcValueObject> TRtcXmlRpcFormat::ReadResponse(Cursor& c) {
  Frame f(c);
  f.OpenWrappers();
  std::vector<Item> items;
  bool listed = false;
  // Peek fails when no tag follows the wrappers.
  const Tag tag = c.Peek();
  if (tag.Is(tgMethodResponse)) {
    c.p = tag.after;
    if (!tag.selfClosing) {
      f.Expect(tgMethodResponse);
      ReadItems(c, items, listed);
    }
  } else {
    // A bare <params> or <param> is read as one item.
    ReadItem(c, items, listed);
  }
  f.Close();
  if (items.empty()) return nullptr;
  const bool named = std::any_of(items.begin(), items.end(), [](const Item& i) { return i.named; });
  if (!named) {
    if (items.size() == 1) return std::move(items[0].object);
    auto array = std::make_unique<TRtcArray>();
    for (Item& i : items) array->items_.push_back(std::move(i.object));
    return array;
  }
  auto record = std::make_unique<TRtcRecord>();
  TRtcRecord::FieldList fields;
  TRtcArray* array = nullptr;
  for (Item& i : items) {
    if (i.named)
      fields.Add(i.name, std::move(i.object));
    else
      AddUnnamed(fields, array, std::move(i.object));
  }
  record->fields_ = std::move(fields);
  return record;
}

// <data> is optional, so "<array><value>...</value></array>" also reads. The element loop stops at
// any end tag, and the frame then requires </data>, if opened, and then </array>.
void TRtcXmlRpcFormat::ReadArray(TRtcArray& a, Cursor& c) {
  if (!a.items_.empty())
    throw Exception("Can not merge Array data. TRtcArray object is already in use.");
  Frame f(c);
  f.OpenWrappers();
  const Tag tag = c.ExpectStart(tgArray);
  c.p = tag.after;
  std::vector<std::unique_ptr<TRtcValueObject>> items;
  if (!tag.selfClosing) {
    f.Expect(tgArray);
    if (c.AtTag()) {
      const Tag data = c.Peek();
      if (data.Is(tgData)) {
        c.p = data.after;
        if (!data.selfClosing) f.Expect(tgData);
      }
    }
    for (;;) {
      c.SkipJunk();
      if (c.AtEnd() || c.Peek().end) break;  // the frame checks the end tags
      items.push_back(ReadAny(c));
    }
  }
  f.Close();
  a.items_ = std::move(items);
}

// Members may come in either order, each at most once; fields are required and rows are not.
// Fields is an array of structs with Name, Type, Size and Required. Rows is an array whose
// elements are arrays or null.
void TRtcXmlRpcFormat::ReadDataSet(TRtcDataSet& d, Cursor& c) {
  if (d.fields_.Count() > 0 || !d.rows_.empty())
    throw Exception("Can not merge DataSet data. TRtcDataSet object is already in use.");
  Frame f(c);
  f.OpenWrappers();
  const Tag tag = c.ExpectStart(tgStruct);
  c.p = tag.after;
  TRtcDataSet::FieldList fields;
  std::vector<std::unique_ptr<TRtcArray>> rows;
  bool haveFields = false, haveRows = false;
  if (!tag.selfClosing) {
    f.Expect(tgStruct);
    ReadMembers(c, f, [&](std::string_view name) {
      if (SameTextAscii(name, "RTC.DATASET.FIELDS")) {
        if (haveFields)
          throw Exception(
              "XML-RPC Error parsing DataSet: <member><name>RTC.DATASET.FIELDS</name> already "
              "parsed, second Fields "
              "definition found.");
        haveFields = true;
        const std::unique_ptr<TRtcValueObject> o = ReadAny(c);
        const auto* defs = dynamic_cast<const TRtcArray*>(o.get());
        if (!defs)
          throw Exception(
              "XML-RPC Error parsing Dataset: DataSet Fields definitions inside <array> expected, "
              "different data type "
              "found.");
        for (const auto& def : defs->items_) {
          if (!def || def->GetType() != vt_Record)
            throw Exception(
                "XML-RPC Error parsing Dataset: Field definition inside <struc> expected, "
                "different data type found.");
          const auto& r = static_cast<const TRtcRecord&>(*def);
          fields.Add(r.GetString("Name"),
                     TRtcFieldDef{FieldTypeOfSpec(r.GetString("Type")), r.GetInteger("Size"),
                                  r.GetBoolean("Required")});
        }
      } else if (SameTextAscii(name, "RTC.DATASET.ROWS")) {
        if (haveRows)
          throw Exception(
              "XML-RPC Error parsing DataSet: <member><name>RTC.DATASET.ROWS</name> already "
              "parsed, second Rows "
              "definition found.");
        haveRows = true;
        std::unique_ptr<TRtcValueObject> o = ReadAny(c);
        // For instance rows given as <nil/>.
        if (!o) return;  // no rows
        auto* list = dynamic_cast<TRtcArray*>(o.get());
        if (!list)
          throw Exception(
              "XML-RPC Error parsing Dataset: DataSet Rows inside <array> expected, different data "
              "type found.");
        for (auto& row : list->items_) {
          // Null rows pass and stay null entries in rows.
          if (row && row->GetType() != vt_Array)
            throw Exception(
                "XML-RPC Error parsing Dataset: Row inside <array> expected, different data type "
                "found.");
          // The type was checked just above, so the static cast matches the object.
          std::unique_ptr<TRtcArray> taken(static_cast<TRtcArray*>(row.release()));
          rows.push_back(std::move(taken));
        }
      } else {
        throw Exception(
            "XML-RPC Error parsing DataSet: \"RTC.DATASET.FIELDS\" or \"RTC.DATASET.ROWS\" in "
            "<name> expected, but \"" +
            std::string(name) + "\" found.");
      }
    });
  }
  f.Close();
  if (!haveFields)
    throw Exception(
        "XML-RPC Error parsing DataSet: Field definitions missing, tags "
        "<member><name>RTC.DATASET.ROWS</name> not "
        "found.");
  // Fields and rows replace d's only once the whole struct was read.
  d.fields_ = std::move(fields);
  d.rows_ = std::move(rows);
}

// The holder must be empty. Its own depth level covers the LookAhead that runs before ReadAny or
// ReadResponse take theirs.
void TRtcXmlRpcFormat::ReadHolder(TRtcValue& v, Cursor& c) {
  if (!v.IsNull()) throw Exception("Can not merge data. TRtcValue object is already in use.");
  DepthGuard depth;
  // A response read into a holder fills the holder itself, not a nested one.
  std::unique_ptr<TRtcValueObject> o =
      LookAhead(c).shape == Shape::Response ? ReadResponse(c) : ReadAny(c);
  v.SetObject(std::move(o));
}

// ---- Writing -----------------------------------------------------------------------------

void TRtcXmlRpcFormat::Write(TRtcHugeString& out, const TRtcValueObject* o) {
  // Holders are unwrapped. As in Read, derived classes are tested before their bases.
  if (!o) return out.Append(std::string_view("<value><nil/></value>"));
  if (auto* v = dynamic_cast<const TRtcValue*>(o)) return Write(out, v->GetObject());
  if (auto* fi = dynamic_cast<const TRtcFunctionInfo*>(o)) return WriteFunction(out, *fi);
  if (auto* r = dynamic_cast<const TRtcRecord*>(o)) return WriteStruct(out, *r);
  if (auto* a = dynamic_cast<const TRtcArray*>(o)) return WriteArray(out, *a);
  if (auto* d = dynamic_cast<const TRtcDataSet*>(o)) return WriteDataSet(out, *d);
  if (auto* e = dynamic_cast<const TRtcExceptionValue*>(o)) return WriteException(out, *e);
  if (auto* s = dynamic_cast<const TRtcSimpleValue*>(o)) return WriteSimple(out, *s);
  throw Exception("XML-RPC Error: " + std::string(o->ClassName()) + " has no XML-RPC form.");
}

// Every integer kind goes out as <i4>, 64-bit values too; the reader maps i4 to a 64-bit read.
void TRtcXmlRpcFormat::WriteSimple(TRtcHugeString& out, const TRtcSimpleValue& v) {
  switch (v.GetType()) {
    case vt_Boolean:
      out.Append(v.GetBoolean() ? std::string_view("<value><boolean>1</boolean></value>")
                                : std::string_view("<value><boolean>0</boolean></value>"));
      return;
    case vt_Integer:
    case vt_LargeInt:
      out.Append(std::string_view("<value><i4>"));
      out.Append(v.GetString());
      out.Append(std::string_view("</i4></value>"));
      return;
    case vt_Float:
    case vt_Currency:
      // Currency goes out as a decimal text under <double>, with at most four fraction digits.
      out.Append(std::string_view("<value><double>"));
      out.Append(v.GetType() == vt_Float ? RtcFloatToStr(v.GetFloat())
                                         : RtcCurrToStr(v.GetCurrency()));
      out.Append(std::string_view("</double></value>"));
      return;
    case vt_DateTime: {
      RtcString iso = RtcDateTimeToISO(v.GetDateTime());  // may raise: nothing is written then
      // Standard peers compare tag names exactly and know only this spelling.
      out.Append(std::string_view("<value><dateTime.iso8601>"));
      out.Append(std::move(iso));
      out.Append(std::string_view("</dateTime.iso8601></value>"));
      return;
    }
    case vt_ByteStream: {
      const TMemoryStream* s = static_cast<const TRtcByteStream&>(v).Stream();
      out.Append(std::string_view("<value><base64>"));
      // A null stream writes empty base64 content.
      if (s) out.Append(Base64Encode(s->Bytes()));
      out.Append(std::string_view("</base64></value>"));
      return;
    }
    // No <string> tag: the text goes directly into <value>, which the reader takes as a string.
    // Wide text goes out as UTF-8.
    case vt_WideString:
      out.Append(std::string_view("<value>"));
      AppendEscaped(out, WideToUtf8(v.GetWideString()));
      out.Append(std::string_view("</value>"));
      return;
    default:  // String, Text (its stored UTF-8 bytes), Variable
      out.Append(std::string_view("<value>"));
      AppendEscaped(out, v.GetString());
      out.Append(std::string_view("</value>"));
      return;
  }
}

void TRtcXmlRpcFormat::WriteException(TRtcHugeString& out, const TRtcExceptionValue& v) {
  // "#code:message" or "#code" carry a fault code; the code must be a number
  // that readers can take back as an integer, else the whole text is the message.
  const std::string_view text = v.Value();
  // "#12:oops" gives code 12 and message "oops", and "#7" gives code 7 with no message. "#x:oops"
  // keeps code 0 and the whole text as the message.
  std::string_view code = "0", message = text;
  if (!text.empty() && text[0] == '#') {
    const std::string_view rest = text.substr(1);
    const size_t colon = rest.find(':');
    const std::string_view c = rest.substr(0, colon);
    // The character test alone would let "1-2" pass, so the parse decides; a code beyond int64
    // also falls back.
    bool ok = !c.empty() && c.find_first_not_of("+-0123456789") == std::string_view::npos;
    if (ok) {
      try {
        RtcStrToInt64(c);
      } catch (const EConvertError&) {
        ok = false;
      }
    }
    if (ok) {
      code = c;
      message = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  out.Append(std::string_view("<value><struct>\r\n<member><name>faultCode</name><value><int>"));
  out.Append(code);
  out.Append(std::string_view(
      "</int></value></member>\r\n<member><name>faultString</name><value><string>"));
  AppendEscaped(out, message);
  out.Append(std::string_view("</string></value></member>\r\n</struct></value>"));
}

// Each field value goes through Write, so nested holders, records and arrays recurse, and a null
// field writes <nil/>.
void TRtcXmlRpcFormat::WriteStruct(TRtcHugeString& out, const TRtcRecord& r) {
  out.Append(std::string_view("<value><struct>\r\n"));
  for (int i = 0; i < r.fields_.Count(); ++i) {
    out.Append(std::string_view("<member><name>"));
    out.Append(r.fields_.GetName(i));  // names are written as they stand
    out.Append(std::string_view("</name>"));
    Write(out, r.fields_.Object(i).get());
    out.Append(std::string_view("</member>\r\n"));
  }
  out.Append(std::string_view("</struct></value>"));
}

void TRtcXmlRpcFormat::WriteFunction(TRtcHugeString& out, const TRtcFunctionInfo& fi) {
  // No fields means no params element. A lone PARAMS array, found through any holders, writes one
  // <param> per element. Anything else writes one struct parameter, which ReadFunction spreads
  // back into fields.
  out.Append(std::string_view("<methodCall><methodName>"));
  AppendEscaped(out, fi.FunctionName);
  if (fi.fields_.Count() == 0) return out.Append(std::string_view("</methodName></methodCall>"));
  // One parameter "PARAMS" holding an array: its elements are the positional parameters.
  const TRtcArray* positional = nullptr;
  if (fi.fields_.Count() == 1 && SameTextAscii(fi.fields_.GetName(0), "PARAMS")) {
    const TRtcValueObject* o = fi.fields_.Object(0).get();
    while (auto* holder = dynamic_cast<const TRtcValue*>(o)) o = holder->GetObject();
    positional = dynamic_cast<const TRtcArray*>(o);
  }
  if (!positional) {
    out.Append(std::string_view("</methodName><params>\r\n<param>"));
    WriteStruct(out, fi);
    return out.Append(std::string_view("</param>\r\n</params></methodCall>"));
  }
  // ReadFunction reads this back as an empty PARAMS array.
  if (positional->Count() == 0)
    return out.Append(std::string_view("</methodName><params></params></methodCall>"));
  out.Append(std::string_view("</methodName><params>\r\n"));
  for (const auto& e : positional->items_) {
    out.Append(std::string_view("<param>"));
    Write(out, e.get());
    out.Append(std::string_view("</param>\r\n"));
  }
  out.Append(std::string_view("</params></methodCall>"));
}

void TRtcXmlRpcFormat::WriteArray(TRtcHugeString& out, const TRtcArray& a) {
  // The <data> wrapper is always written, and null elements write <nil/>.
  out.Append(std::string_view("<value><array><data>\r\n"));
  for (const auto& e : a.items_) {
    Write(out, e.get());
    out.Append(std::string_view("\r\n"));
  }
  out.Append(std::string_view("</data></array></value>"));
}

void TRtcXmlRpcFormat::WriteDataSet(TRtcHugeString& out, const TRtcDataSet& d) {
  // Writes the shape ReadDataSet reads: field definitions first, then rows. Size is left out when
  // 0 and Required when false. The name is escaped, and the type is a specifier from kFieldSpecs.
  out.Append(std::string_view(
      "<value><struct><member><name>RTC.DATASET.FIELDS</name>\r\n<value><array><data>\r\n"));
  for (int i = 0; i < d.fields_.Count(); ++i) {
    const TRtcFieldDef& def = d.fields_.Object(i);
    out.Append(std::string_view("<value><struct>\r\n<member><name>Name</name><value>"));
    AppendEscaped(out, d.fields_.GetName(i));
    out.Append(std::string_view("</value></member>\r\n<member><name>Type</name><value>"));
    // A type beyond the table falls back to the ft_Unknown specifier.
    out.Append(kFieldSpecs[def.type <= ft_FMTBcd ? def.type : ft_Unknown]);
    out.Append(std::string_view("</value></member>\r\n"));
    if (def.size != 0) {
      out.Append(std::string_view("<member><name>Size</name><value><int>"));
      out.Append(std::to_string(def.size));
      out.Append(std::string_view("</int></value></member>\r\n"));
    }
    if (def.required)
      out.Append(std::string_view(
          "<member><name>Required</name><value><boolean>1</boolean></value></member>\r\n"));
    out.Append(std::string_view("</struct></value>\r\n"));
  }
  out.Append(
      std::string_view("</data></array></value></member>\r\n<member><name>RTC.DATASET.ROWS</"
                       "name>\r\n<value><array><data>\r\n"));
  for (const auto& row : d.rows_) {
    Write(out, row.get());
    out.Append(std::string_view("\r\n"));
  }
  out.Append(std::string_view("</data></array></value></member></struct></value>"));
}

// ---- Entry points ------------------------------------------------------------------------

void TRtcValueObject::read_XMLRPC(std::string_view text, int64_t& position) {
  // position moves only after a complete read. A throw leaves it unchanged, so the caller can try
  // another reading.
  if (position < 0) throw Exception("Starting position < 0 !?");
  Cursor c{text, static_cast<size_t>(position)};
  TRtcXmlRpcFormat::Read(*this, c);
  position = static_cast<int64_t>(c.p);
}

void TRtcValueObject::write_XMLRPC(TRtcHugeString& out) const {
  TRtcXmlRpcFormat::Write(out, this);
}

RtcString TRtcValueObject::ToXMLRPC() const {
  TRtcHugeString out;
  // The reader skips this declaration as junk.
  out.Append(std::string_view("<?xml version=\"1.0\"?>\r\n"));
  write_XMLRPC(out);
  return out.ResultText();
}

void WriteXMLRPCResponse(TRtcHugeString& out, const TRtcValueObject& result) {
  out.Append(std::string_view("<?xml version=\"1.0\"?>\r\n<methodResponse>"));
  // An exception result goes inside <fault>, everything else into one <param>. ReadResponse turns
  // these back into an exception or the value.
  if (result.GetType() == vt_Exception) {
    out.Append(std::string_view("<fault>\r\n"));
    result.write_XMLRPC(out);
    out.Append(std::string_view("\r\n</fault>"));
  } else {
    out.Append(std::string_view("<params>\r\n<param>"));
    result.write_XMLRPC(out);
    out.Append(std::string_view("</param>\r\n</params>"));
  }
  out.Append(std::string_view("</methodResponse>\r\n"));
}

std::unique_ptr<TRtcValue> ValueFromXMLRPC(std::string_view text, int64_t& position) {
  // ReadValueAt puts position back on failure.
  return info_detail::ReadValueAt(text, position, &TRtcValueObject::read_XMLRPC);
}

std::unique_ptr<TRtcValue> ValueFromXMLRPC(std::string_view text) {
  int64_t position = 0;
  return ValueFromXMLRPC(text, position);
}

// ---- ISO date texts ------------------------------------------------------------------------

RtcString RtcDateTimeToISO(TDateTime value) {
  // Milliseconds are cut off, not rounded. Day 0 prints "00000000", which RtcISOToDateTime reads
  // back as no date: 0.5 gives "00000000T12:00:00", and -0.25 gives "00000000T06:00:00".
  constexpr int64_t kMsPerDay = 86400000;
  if (!(value > -693594.0 && value < 2958466.0))
    throw EConvertError("Can not convert TRtcDateTimeValue to String.");
  const auto total = static_cast<int64_t>(std::llround(value * kMsPerDay));
  const int64_t day = total / kMsPerDay;
  int64_t ms = total % kMsPerDay;
  if (ms < 0) ms = -ms;
  RtcString out;
  if (day == 0) {
    out = "00000000";
  } else {
    int64_t y;
    unsigned m, d;
    CivilFromDays(day - 25569, y, m, d);  // 25569: the day count of 1970-01-01
    // Rounding can carry past the accepted range, so the year is checked before its four digits
    // are written.
    if (y < 1 || y > 9999) throw EConvertError("Can not convert TRtcDateTimeValue to String.");
    Append2(out, static_cast<unsigned>(y / 100));
    Append2(out, static_cast<unsigned>(y % 100));
    Append2(out, m);
    Append2(out, d);
  }
  out += 'T';
  const auto secs = static_cast<unsigned>(ms / 1000);  // milliseconds dropped
  Append2(out, secs / 3600);
  out += ':';
  Append2(out, secs / 60 % 60);
  out += ':';
  Append2(out, secs % 60);
  return out;
}

TDateTime RtcISOToDateTime(std::string_view text) {
  // Accepts "YYYYMMDD" or dashed dates, with a time after 'T'. A time alone is taken when there is
  // a ':' but no 'T', and a date alone otherwise. A zone after '+' is dropped, and the time may
  // end in ".milliseconds".
  try {
    std::string_view s = Trim(text);
    s = s.substr(0, s.find('+'));  // a zone after "+" is ignored
    std::string_view datePart, timePart;
    const size_t t = s.find('T');
    if (t != std::string_view::npos) {
      datePart = s.substr(0, t);
      timePart = s.substr(t + 1);
    } else if (s.find(':') != std::string_view::npos) {
      timePart = s;
    } else {
      datePart = s;
    }
    datePart = Trim(datePart);
    double date = 0;
    if (!datePart.empty()) {
      int y, m, d;
      if (datePart.find('-') != std::string_view::npos) {
        y = IsoNumber(TakePart(datePart, '-'));
        m = IsoNumber(TakePart(datePart, '-'));
        d = IsoNumber(datePart);
      } else {
        if (datePart.size() > 8) throw EConvertError("Date Part too long.");
        // Undashed dates must be exactly eight digits: four for the year and two each for month
        // and day.
        if (datePart.size() < 8) throw EConvertError("Invalid DateTime format.");
        y = IsoNumber(datePart.substr(0, 4));
        m = IsoNumber(datePart.substr(4, 2));
        d = IsoNumber(datePart.substr(6, 2));
      }
      // An all-zero date such as "00000000" stays 0 instead of failing the date checks.
      if (y != 0 || m != 0 || d != 0) date = EncodeRtcDateTime(y, m, d);
    }
    timePart = Trim(timePart);
    if (timePart.empty()) return date;
    const int h = IsoNumber(TakePart(timePart, ':'));
    const int n = IsoNumber(TakePart(timePart, ':'));
    const int sec = IsoNumber(TakePart(timePart, '.'));
    const int msec = IsoNumber(timePart);
    const double time = EncodeRtcDateTime(1899, 12, 30, h, n, sec, msec);
    // Without a positive date the time is subtracted, so "T06:00:00" gives -0.25, which
    // RtcDateTimeToISO writes back the same way.
    return date > 0 ? date + time : date - time;
  } catch (const EConvertError& e) {
    throw EConvertError(std::string(e.what()) + "\r\nInvalid DateTime format.");
  }
}

}  // namespace zorvex
