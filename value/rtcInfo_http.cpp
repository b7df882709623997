/*
 * Implements the HTTP value objects. TRtcHttpValues keeps name/value pairs and their text form in
 * step through two flags. FTxtChange means the text is newer and is split by PrepareValues on the
 * next pair access. FValChange means the pairs are newer and are rebuilt into text by PrepareText
 * on the next text access. The text sits in FText or, from kMaxInMemory bytes on, in a temporary
 * file, and multipart file entries refer to their bytes by offset into that body until it is
 * replaced. TRtcHttpHeader keeps its fields in order and routes the cookie header name to a
 * TRtcHttpValues created on first use, while TRtcRequest and TRtcResponse parse their first line
 * before the shared header-line parser.
 */
#include "rtcInfo_http.h"

#include <charconv>
#include <fstream>
#include <utility>

#include "rtcConv.h"
#include "rtcInfo.h"

namespace zorvex {

namespace {

constexpr bool IsBlank(char c) noexcept {
  // Every control character and the space (codes 0..32) count as blank; because of the unsigned
  // cast, bytes 128 and above never do.
  return static_cast<unsigned char>(c) < 33;
}

std::string_view Trim(std::string_view s) noexcept {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) noexcept {
  return s.size() >= prefix.size() && SameTextAscii(s.substr(0, prefix.size()), prefix);
}

// The first line of text without its "\r", and the rest after its "\n".
std::pair<std::string_view, std::string_view> SplitFirstLine(std::string_view text) noexcept {
  // Without a newline, the whole text is the line and the rest is empty.
  const size_t nl = text.find('\n');
  std::string_view line = text.substr(0, nl);
  std::string_view rest = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return {line, rest};
}

// A whole text of decimal digits (with an optional sign) that fits in 64 bits.
bool ParseInt64(std::string_view s, int64_t& out) noexcept {
  // A leading '+' is skipped by hand because from_chars accepts only '-'. Trailing characters such
  // as "12a" and values beyond 64 bits both fail.
  if (s.empty()) return false;
  const char* first = s.data();
  if (*first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && first != end;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TRtcHttpValues

// A pair's entry: a text, or an uploaded file whose bytes are either a span of the body
// (offset >= 0) or held here (after the body they came from was dropped).
struct TRtcHttpValues::Entry {
  // When true, text holds the uploaded file's name and the bytes come from offset/size in the body
  // or from data.
  bool file = false;
  RtcString text;  // the value; for a file, its file name
  RtcString data;  // a file's bytes once they no longer live in the body
  // BuildText moves offset to the bytes' position in the rebuilt text; MaterializeFiles copies the
  // bytes into data and sets offset to -1.
  int64_t offset = -1;
  int64_t size = 0;
};

TRtcHttpValues::TRtcHttpValues() = default;

TRtcHttpValues::~TRtcHttpValues() {
  // The destructor deletes any temporary file through ClearText.
  ClearText();
}

std::unique_ptr<TRtcHttpValues> TRtcHttpValues::NewEmpty() const {
  return std::make_unique<TRtcHttpValues>();
}

void TRtcHttpValues::Clear() {
  ClearPairs();
  ClearText();
  // Both flags are reset once pairs and text are gone, so nothing is split or rebuilt from the
  // emptied state. FDelimiter is kept; only the chosen delimiter is forgotten.
  FValChange = false;
  FTxtChange = false;
  FChosenDelimiter.clear();
}

void TRtcHttpValues::ClearPairs() {
  FPairs.Clear();
}

void TRtcHttpValues::ClearText() {
  if (!FTempFile.empty()) {
    RemoveFile(FTempFile);
    FTempFile.clear();
  }
  FText.clear();
  // shrink_to_fit gives back the memory of a large text instead of keeping its capacity.
  FText.shrink_to_fit();
  FSize = 0;
}

void TRtcHttpValues::StoreText(std::string&& text) {
  ClearText();
  // The size is taken before the move, since a moved-from string has an unspecified size.
  FSize = static_cast<int64_t>(text.size());
  FText = std::move(text);
}

RtcString TRtcHttpValues::ReadBody(int64_t offset, int64_t size) const {
  // An offset outside the text or a size of 0 or less gives an empty result. A size running past
  // the end is cut: offset 90 and size 50 with FSize 100 reads 10 bytes.
  if (offset < 0 || offset >= FSize || size <= 0) return {};
  if (size > FSize - offset) size = FSize - offset;
  if (FTempFile.empty())
    return FText.substr(static_cast<size_t>(offset), static_cast<size_t>(size));
  return LoadFilePart(FTempFile, kAccessShared, size, offset);
}

RtcString TRtcHttpValues::GetText() {
  // Pairs changed since the last build are written into the text first.
  PrepareText();
  if (FTempFile.empty()) return FText;
  return ReadBody(0, FSize);
}

void TRtcHttpValues::SetText(std::string_view text) {
  // Clear also resets both flags; AddText then marks the new text for splitting, except for an
  // empty text, which leaves no pairs.
  Clear();
  AddText(text);
}

void TRtcHttpValues::AddText(std::string_view text) {
  // Pending pair changes are first folded into the text, so the appended text lands after the
  // current pairs' text.
  PrepareText();
  if (text.empty()) return;
  const int64_t added = static_cast<int64_t>(text.size());
  // The text stays in memory while the total stays below kMaxInMemory. With FSize 15990, adding 10
  // bytes reaches 16000 and moves everything into a temporary file, and once on disk the text does
  // not come back to memory here.
  if (FTempFile.empty() && FSize + added < kMaxInMemory) {
    FText.append(text);
  } else {
    if (FTempFile.empty()) {
      RtcString name = NewTempFile();
      if (name.empty()) throw Exception("Error creating a temporary file.");
      // If copying the in-memory part fails, the new file is deleted and FText and FTempFile are
      // left as they were.
      if (!FText.empty() && !SaveFileText(name, FText, kAccessShared, 0)) {
        RemoveFile(name);
        throw Exception("Error writing to a temporary file.");
      }
      FTempFile = std::move(name);
      FText.clear();
      FText.shrink_to_fit();
    }
    // Written at the known end, so the bytes of an earlier failed write are overwritten.
    if (!SaveFileText(FTempFile, text, kAccessShared, FSize))
      throw Exception("Error writing to a temporary file.");
  }
  FSize += added;
  // Any appended text makes the pairs stale; they are split again on the next pair access.
  FTxtChange = true;
}

RtcString TRtcHttpValues::Delimiter() const {
  // An explicitly set delimiter wins over the one chosen by the last plain split. "&" applies when
  // neither exists, so pairs added from scratch build a plain list.
  if (!FDelimiter.empty()) return FDelimiter;
  if (!FChosenDelimiter.empty()) return FChosenDelimiter;
  return "&";
}

void TRtcHttpValues::SetDelimiter(std::string_view delimiter) {
  // An unchanged delimiter changes nothing. While a text still waits to be split, no rebuild is
  // marked, because that text is then split with the new delimiter.
  if (delimiter == FDelimiter) return;
  // Pairs that are current are written out again with the new delimiter.
  if (!FTxtChange && FPairs.Count() > 0) FValChange = true;
  FDelimiter.assign(delimiter);
}

void TRtcHttpValues::PrepareValues() {
  // The flag is cleared before splitting, so a split that throws is not retried on every access.
  if (!FTxtChange) return;
  FTxtChange = false;
  ClearPairs();
  // A delimiter of two or more characters is a multipart boundary; one character or none means a
  // plain list.
  if (FDelimiter.size() >= 2) {
    try {
      SplitMultipart();
    } catch (...) {
      // The body is unusable: keep the pairs read so far (with their files' bytes),
      // drop the body and its temporary file; the text is rebuilt from those pairs.
      MaterializeFiles();
      ClearText();
      FValChange = true;
      throw;
    }
  } else {
    SplitPlain();
  }
}

void TRtcHttpValues::SplitPlain() {
  if (!FTempFile.empty()) {
    // A plain list is always split in memory: a body held on disk is read back, and StoreText
    // moves it into FText.
    RtcString text = ReadBody(0, FSize);
    StoreText(std::move(text));  // deletes the temporary file
  }
  const std::string_view text = FText;
  char delim;
  if (!FDelimiter.empty()) {
    delim = FDelimiter[0];
  } else {
    // Without a set delimiter, whichever of ';' and '&' appears first is used and remembered for
    // Delimiter(). For example, "a=1;b=2&c" splits on ';', and a text with neither character uses
    // '&'.
    const size_t semi = text.find(';');
    const size_t amp = text.find('&');
    delim = semi < amp ? ';' : '&';  // npos counts as "never"
    FChosenDelimiter.assign(1, delim);
  }
  size_t start = 0;
  // The <= also visits the empty piece after a trailing delimiter. Pieces without '=' or with a
  // name that trims to empty are dropped, and values are not trimmed.
  while (start <= text.size()) {
    size_t end = text.find(delim, start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = text.substr(start, end - start);
    start = end + 1;
    const size_t eq = item.find('=');
    if (item.empty() || eq == std::string_view::npos) continue;
    const std::string_view name = Trim(item.substr(0, eq));
    if (name.empty()) continue;
    const std::string_view value = item.substr(eq + 1);
    std::unique_ptr<Entry> entry;
    // An empty value keeps the name with a null entry, which Value reads as empty text.
    if (!value.empty()) {
      entry = std::make_unique<Entry>();
      entry->text.assign(value);
    }
    const int i = FPairs.Find(name);
    if (i >= 0)
      FPairs.SetObject(i, std::move(entry));  // a repeated name keeps the last value
    else
      FPairs.Add(name, std::move(entry));
  }
}

void TRtcHttpValues::SplitMultipart() {
  // Each part starts with "--boundary" and its data ends just before "\r\n--boundary". Searching
  // for dataEnd keeps the CRLF before the boundary out of the value.
  const std::string delimLine = "--" + FDelimiter;
  const std::string dataEnd = "\r\n" + delimLine;
  // Searches memory or the temporary file alike, returning -1 when the pattern is absent.
  const auto find = [this](std::string_view pattern, int64_t from) -> int64_t {
    if (FTempFile.empty()) {
      const size_t at = FText.find(pattern, static_cast<size_t>(from));
      return at == std::string::npos ? -1 : static_cast<int64_t>(at);
    }
    return FindInFile(FTempFile, pattern, kSearchChunk, kAccessShared, -1, from);
  };

  int64_t p = 0;
  int parts = 0;
  for (;;) {
    // Reads the boundary line plus two bytes. With boundary "xy", "--xy\r\n" opens another part
    // and "--xy--" ends the body.
    const RtcString head = ReadBody(p, static_cast<int64_t>(delimLine.size()) + 2);
    if (head.compare(0, delimLine.size(), delimLine) != 0)
      throw Exception("Missing \"--\" at the beginning of a new Multipart data");
    const std::string_view after = std::string_view(head).substr(delimLine.size());
    if (after == "--") return;  // closing delimiter: whatever follows is an epilogue
    if (after != "\r\n") throw Exception("Missing <CRLF> after Delimiter in Multipart text");
    // This advances by exactly delimLine.size() + 2, since after was CRLF.
    p += static_cast<int64_t>(head.size());
    if (++parts > kMaxParts)
      throw Exception("Too many parts in Multipart text (more than " + std::to_string(kMaxParts) +
                      ").");

    // Part header: a bounded window, so a body without line ends cannot make us read it all.
    const RtcString window = ReadBody(p, kMaxPartHeader);
    // truncated means the window stopped at kMaxPartHeader with more body after it. The header's
    // end may then lie beyond the window, so a parse error is reported as the size limit instead.
    const bool truncated =
        static_cast<int64_t>(window.size()) == kMaxPartHeader && p + kMaxPartHeader < FSize;
    RtcString name, fileName;
    size_t headerSize = 0;
    try {
      const std::string_view h = window;
      // Only the first header line is checked: Content-Disposition: form-data; name="..." with an
      // optional ; filename="...". Words compare without ASCII case and may have blanks around
      // them.
      const size_t lineEnd = h.find("\r\n");
      const std::string_view line = h.substr(0, lineEnd);
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos)
        throw Exception("Missing \":\" (after \"Content-disposition\"?) in Multipart text");
      if (!SameTextAscii(Trim(line.substr(0, colon)), "Content-Disposition"))
        throw Exception("Missing \"Content-disposition\" in Multipart data");
      const size_t semi = line.find(';', colon + 1);
      if (semi == std::string_view::npos)
        throw Exception("Missing \";\" (after \"form-data\"?) in Multipart text.");
      const std::string_view type = Trim(line.substr(colon + 1, semi - colon - 1));
      if (!SameTextAscii(type, "form-data"))
        throw Exception("Invalid disposition type \"" + RtcString(type) +
                        "\", expecting \"FORM-DATA\" in Multipart text");
      size_t q = semi + 1;
      const auto skipBlanks = [&] {
        while (q < line.size() && (line[q] == ' ' || line[q] == '\t')) ++q;
      };
      // Reads KEY="value" starting at q. The trimmed key must match expected, and the value must
      // be in double quotes and cannot contain one. q is left just after the closing quote.
      const auto param = [&](std::string_view expected, const char* missingEq) {
        const size_t eq = line.find('=', q);
        if (eq == std::string_view::npos) throw Exception(missingEq);
        const std::string_view pname = Trim(line.substr(q, eq - q));
        if (!SameTextAscii(pname, expected))
          throw Exception("Invalid disposition param \"" + RtcString(pname) + "\", expecting \"" +
                          RtcString(expected) + "\" in Multipart text");
        q = eq + 1;
        skipBlanks();
        if (q >= line.size() || line[q] != '"')
          throw Exception(
              "Parameter names have to be in quotes. Missing opening <\"> in Multipart text");
        const size_t close = line.find('"', q + 1);
        if (close == std::string_view::npos)
          throw Exception(
              "Parameter names have to be in quotes. Missing closing <\"> in Multipart text");
        RtcString value(line.substr(q + 1, close - q - 1));
        q = close + 1;
        return value;
      };
      name = param("NAME", "Missing \"=\" (after \"name\"?) in Multipart text.");
      if (name.empty()) throw Exception("Missing field name in Multipart text.");
      skipBlanks();
      if (q < line.size() && line[q] == ';') {
        ++q;
        fileName = param("FILENAME", "Missing \"=\" (after \"filename\"?) in Multipart text.");
        skipBlanks();
      }
      // Anything but blanks after the last parameter is rejected.
      if (q < line.size())
        throw Exception("Error. Data after content disposition param: \"" +
                        RtcString(line.substr(q)) + "\".");
      if (lineEnd == std::string_view::npos)
        throw Exception("Missing <CRLF> after content disposition param.");
      // Further header lines (Content-Type and the like) up to the empty line.
      size_t r = lineEnd + 2;
      for (;;) {
        // Running out of the window before the empty line is an error. headerSize includes the
        // empty line's CRLF.
        if (r >= h.size()) throw Exception("Missing <CRLF> after content header.");
        if (h.substr(r, 2) == "\r\n") {
          r += 2;
          break;
        }
        const size_t e = h.find("\r\n", r);
        if (e == std::string_view::npos) throw Exception("Missing <CRLF> in Multipart text");
        r = e + 2;
      }
      headerSize = r;
    } catch (const Exception&) {
      // When the window was cut, the size limit is reported in place of the parse error.
      if (truncated)
        throw Exception("Multipart part header longer than " + std::to_string(kMaxPartHeader) +
                        " bytes.");
      throw;
    }
    // Unlike a plain list, a repeated name in a multipart body is an error.
    if (FPairs.Find(name) >= 0)
      throw Exception("Duplicate value for \"" + name + "\" in Multipart text");

    const int64_t dataStart = p + static_cast<int64_t>(headerSize);
    const int64_t dataStop = find(dataEnd, dataStart);
    if (dataStop < 0) throw Exception("Delimiter missing after Multipart data.");
    std::unique_ptr<Entry> entry;
    // A file part records only the span of its bytes, without copying them. An empty filename
    // value makes the part a plain value.
    if (!fileName.empty()) {
      entry = std::make_unique<Entry>();
      entry->file = true;
      entry->text = std::move(fileName);
      entry->offset = dataStart;
      entry->size = dataStop - dataStart;
    } else if (dataStop > dataStart) {
      entry = std::make_unique<Entry>();
      entry->text = ReadBody(dataStart, dataStop - dataStart);
    }
    FPairs.Add(name, std::move(entry));
    // p moves past the CRLF onto "--boundary", which the next round checks.
    p = dataStop + 2;
  }
}

void TRtcHttpValues::MaterializeFiles() {
  for (int i = 0; i < FPairs.Count(); ++i) {
    Entry* e = FPairs.Object(i).get();
    // Copies each body-backed file into data so that it survives ClearText; entries that already
    // hold their data are skipped.
    if (e && e->file && e->offset >= 0) {
      e->data = ReadBody(e->offset, e->size);
      e->offset = -1;
    }
  }
}

RtcString TRtcHttpValues::BuildText() {
  TRtcHugeString out;
  const RtcString delim = Delimiter();
  // Plain form joins name=value with the delimiter, with no encoding; a null entry writes "name=".
  if (delim.size() < 2) {
    for (int i = 0; i < FPairs.Count(); ++i) {
      if (i > 0) out.Append(delim);
      out.Append(FPairs.GetName(i));
      out.Append('=');
      if (const Entry* e = FPairs.Object(i).get()) out.Append(e->text);
    }
    return out.ResultText();
  }
  // Multipart: the new offsets of file bytes are known only once the text is built.
  std::vector<std::pair<Entry*, int64_t>> moved;
  for (int i = 0; i < FPairs.Count(); ++i) {
    Entry* e = FPairs.Object(i).get();
    out.Append("--");
    out.Append(delim);
    out.Append("\r\nContent-Disposition: form-data; name=\"");
    out.Append(FPairs.GetName(i));
    out.Append('"');
    if (e && e->file) {
      // An uploaded file stays a file: its name goes with it.
      out.Append("; filename=\"");
      out.Append(e->text);
      out.Append('"');
    }
    out.Append("\r\n\r\n");
    if (e && e->file) {
      // out.Size() before the append is the offset the bytes will have in the new text.
      moved.emplace_back(e, out.Size());
      // Body-backed bytes are read from the old body here, before StoreText replaces it.
      out.Append(e->offset >= 0 ? ReadBody(e->offset, e->size) : e->data);
    } else if (e) {
      out.Append(e->text);
    }
    out.Append("\r\n");
  }
  out.Append("--");
  out.Append(delim);
  out.Append("--\r\n");
  // Offsets are switched only after the whole text is built, because the old body is read until
  // then. PrepareText stores this text next, which makes the new offsets valid, and data is
  // dropped since the bytes now live in the body.
  for (auto& [e, at] : moved) {
    e->offset = at;
    e->data.clear();
  }
  return out.ResultText();
}

void TRtcHttpValues::PrepareText() {
  if (!FValChange) return;
  // StoreText does not set FTxtChange, so the built text is not split back into the pairs it came
  // from.
  FValChange = false;
  RtcString text = BuildText();
  StoreText(std::move(text));
}

TRtcHttpValues::Entry* TRtcHttpValues::FindEntry(std::string_view name) {
  PrepareValues();
  const int i = FPairs.Find(name);
  return i < 0 ? nullptr : FPairs.Object(i).get();
}

RtcString TRtcHttpValues::Value(std::string_view name) {
  const Entry* e = FindEntry(name);
  return e ? e->text : RtcString();
}

void TRtcHttpValues::SetValue(std::string_view name, std::string_view value) {
  PrepareValues();
  const int i = FPairs.Find(name);
  if (i < 0) {
    // A new pair needs both a name and a value; SetValue never adds an empty one.
    if (value.empty() || name.empty()) return;
    auto e = std::make_unique<Entry>();
    e->text.assign(value);
    FPairs.Add(name, std::move(e));
  } else {
    const Entry* old = FPairs.Object(i).get();
    // An unchanged value, including empty over a null entry, leaves the flags alone, so no rebuild
    // follows.
    if (old ? old->text == value : value.empty()) return;
    if (value.empty()) {
      // Any new value replaces the entry with a plain text one, so a file pair stops being a file.
      FPairs.SetObject(i, nullptr);
    } else {
      auto e = std::make_unique<Entry>();
      e->text.assign(value);
      FPairs.SetObject(i, std::move(e));
    }
  }
  FValChange = true;
}

int TRtcHttpValues::Count() {
  PrepareValues();
  return FPairs.Count();
}

RtcString TRtcHttpValues::NameAt(int index) {
  PrepareValues();
  if (index < 0 || index >= FPairs.Count()) return {};
  return FPairs.GetName(index);
}

RtcString TRtcHttpValues::ValueAt(int index) {
  PrepareValues();
  if (index < 0 || index >= FPairs.Count()) return {};
  const Entry* e = FPairs.Object(index).get();
  return e ? e->text : RtcString();
}

bool TRtcHttpValues::IsFile(std::string_view name) {
  const Entry* e = FindEntry(name);
  return e && e->file;
}

RtcString TRtcHttpValues::FileData(std::string_view name) {
  const Entry* e = FindEntry(name);
  if (!e || !e->file) return {};
  return e->offset >= 0 ? ReadBody(e->offset, e->size) : e->data;
}

bool TRtcHttpValues::SaveFile(std::string_view name, const RtcString& localName) {
  // A null or non-file entry gives false before any local file is opened.
  if (!IsFile(name)) return false;
  const RtcString data = FileData(name);
  // trunc replaces an existing file; a failure to open or write shows in fail() after close.
  std::ofstream out(localName, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  return !out.fail();
}

// ---------------------------------------------------------------------------------------
// TRtcHttpHeader

TRtcHttpHeader::TRtcHttpHeader() = default;
TRtcHttpHeader::~TRtcHttpHeader() = default;

const char* TRtcHttpHeader::CookieName() const {
  return "COOKIE";
}

std::unique_ptr<TRtcHttpHeader> TRtcHttpHeader::NewEmpty() const {
  return std::make_unique<TRtcHttpHeader>();
}

void TRtcHttpHeader::Clear() {
  FFields.Clear();
  // The cookie object is freed, not emptied, so HasCookie turns false.
  FCookie.reset();
}

TRtcHttpValues& TRtcHttpHeader::Cookie() {
  if (!FCookie) FCookie = std::make_unique<TRtcHttpValues>();
  return *FCookie;
}

RtcString TRtcHttpHeader::CookieText() {
  return FCookie ? FCookie->GetText() : RtcString();
}

RtcString TRtcHttpHeader::Header(std::string_view name) {
  // The cookie header name, compared without case, always reads the cookie values and never
  // FFields.
  if (SameTextAscii(name, CookieName())) return CookieText();
  const int i = FFields.Find(name);
  return i < 0 ? RtcString() : FFields.Object(i);
}

void TRtcHttpHeader::SetHeader(std::string_view name, std::string_view value) {
  if (name.empty()) return;
  if (SameTextAscii(name, CookieName())) {
    // An empty cookie text does not create the cookie object, but it does clear an existing one
    // through SetText.
    if (FCookie || !value.empty()) Cookie().SetText(value);
    return;
  }
  // An existing name keeps its position and gets the new value; an empty value is stored, too.
  const int i = FFields.Find(name);
  if (i >= 0)
    FFields.SetObject(i, RtcString(value));
  else
    FFields.Add(name, RtcString(value));
}

RtcString TRtcHttpHeader::GetHeaderText() {
  TRtcHugeString out;
  for (int i = 0; i < FFields.Count(); ++i) {
    const RtcString& v = FFields.Object(i);
    // Fields holding empty text are left out here, although HeaderCount still counts them.
    if (v.empty()) continue;
    out.Append(FFields.GetName(i));
    out.Append(": ");
    out.Append(v);
    out.Append("\r\n");
  }
  const RtcString cookie = CookieText();
  if (!cookie.empty()) {
    out.Append(CookieName());
    out.Append(": ");
    out.Append(cookie);
    out.Append("\r\n");
  }
  return out.ResultText();
}

int TRtcHttpHeader::HeaderCount() {
  // CookieText may rebuild the cookie text from changed pairs on every call.
  return FFields.Count() + (CookieText().empty() ? 0 : 1);
}

RtcString TRtcHttpHeader::HeaderNameAt(int index) {
  if (index >= 0 && index < FFields.Count()) return FFields.GetName(index);
  // The cookie sits at the extra index FFields.Count() and only when its text is not empty.
  if (index == FFields.Count() && !CookieText().empty()) return CookieName();
  return {};
}

RtcString TRtcHttpHeader::HeaderValueAt(int index) {
  if (index >= 0 && index < FFields.Count()) return FFields.Object(index);
  if (index == FFields.Count()) return CookieText();
  return {};
}

void TRtcHttpHeader::SetHeaderText(std::string_view text) {
  ParseHeaderLines(text);
}

void TRtcHttpHeader::ParseHeaderLines(std::string_view text) {
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    // A last line without a newline is parsed like the others.
    const bool last = nl == std::string_view::npos;
    std::string_view line = text.substr(start, (last ? text.size() : nl) - start);
    const bool cr = !line.empty() && line.back() == '\r';
    if (cr) line.remove_suffix(1);
    if (line.empty()) {
      if (!cr) break;  // "\n" alone ends the header; "\r\n" alone is skipped
    } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
      const std::string_view name = Trim(line.substr(0, colon));
      // Lines without ':' and names that trim to empty are ignored. Because each field goes
      // through SetHeader, a repeated name replaces the earlier value and a cookie line replaces
      // the cookie text.
      if (!name.empty()) SetHeader(name, Trim(line.substr(colon + 1)));
    }
    if (last) break;
    start = nl + 1;
  }
}

int64_t TRtcHttpHeader::ContentLength() {
  const RtcString field = Header("CONTENT-LENGTH");
  RtcString digits;
  // Blanks are dropped anywhere in the value, so " 1 2 " reads as 12.
  for (char c : field)
    if (!IsBlank(c)) digits += c;
  if (digits.empty()) return 0;
  int64_t n = 0;
  // A sign is accepted, so "-5" returns -5.
  if (!ParseInt64(digits, n)) throw EConvertError("'" + digits + "' is not a valid integer value");
  return n;
}

void TRtcHttpHeader::SetContentLength(int64_t length) {
  SetHeader("CONTENT-LENGTH", std::to_string(length));
}

// ---------------------------------------------------------------------------------------
// TRtcRequest

TRtcRequest::TRtcRequest() = default;
TRtcRequest::~TRtcRequest() = default;

std::unique_ptr<TRtcHttpHeader> TRtcRequest::NewEmpty() const {
  return std::make_unique<TRtcRequest>();
}

void TRtcRequest::Clear() {
  TRtcHttpHeader::Clear();
  FQuery.reset();
  FInfo.reset();
  FMethod.clear();
  FFileName.clear();
  FURI.clear();
}

void TRtcRequest::SetMethod(std::string_view method) {
  FMethod = UpperCaseAscii(method);
}

void TRtcRequest::SetFileName(std::string_view name) {
  // While the URI still equals the file name (both are empty at first), a new file name also
  // replaces the URI.
  if (FURI == FFileName) FURI.assign(name);
  FFileName.assign(name);
}

RtcString TRtcRequest::URI() {
  const RtcString query = FQuery ? FQuery->GetText() : RtcString();
  // The query text is rebuilt here from any changed pairs.
  return query.empty() ? FURI : FURI + "?" + query;
}

void TRtcRequest::SetURI(std::string_view uri) {
  const size_t mark = uri.find('?');
  const std::string_view path = uri.substr(0, mark);
  // A URI without '?' empties an existing query but creates none.
  if (mark != std::string_view::npos)
    Query().SetText(uri.substr(mark + 1));
  else if (FQuery)
    FQuery->Clear();
  // The file name takes the path only when none is set yet, while the stored URI path always
  // changes.
  if (FFileName.empty()) FFileName.assign(path);
  FURI.assign(path);
}

TRtcHttpValues& TRtcRequest::Query() {
  if (!FQuery) FQuery = std::make_unique<TRtcHttpValues>();
  return *FQuery;
}

TRtcInfo& TRtcRequest::Info() {
  if (!FInfo) FInfo = std::make_unique<TRtcInfo>();
  return *FInfo;
}

void TRtcRequest::SetHeaderText(std::string_view text) {
  const auto split = SplitFirstLine(text);
  const std::string_view line = split.first, rest = split.second;
  // The tail must end one character before the line's end, which leaves room for the minor
  // version: "GET / HTTP/1.1" is "HTTP/1." followed by "1".
  const auto endsWith = [line](std::string_view tail) {
    return line.size() >= tail.size() + 1 &&
           line.substr(line.size() - tail.size() - 1, tail.size()) == tail;
  };
  // Without a recognised request line, the whole text, first line included, is parsed as header
  // lines.
  if (line.size() >= 8 && (endsWith("HTTP/1.") || endsWith("HTTPS/1."))) {
    const size_t b1 = line.find(' ');
    SetMethod(line.substr(0, b1));
    if (b1 != std::string_view::npos) {
      const size_t b2 = line.find(' ', b1 + 1);
      // Only the text between the first and second spaces is the URI; a line with a single space
      // sets an empty URI.
      SetURI(b2 == std::string_view::npos ? std::string_view() : line.substr(b1 + 1, b2 - b1 - 1));
    }
    ParseHeaderLines(rest);
  } else {
    ParseHeaderLines(text);
  }
}

// ---------------------------------------------------------------------------------------
// TRtcResponse

TRtcResponse::TRtcResponse() = default;
TRtcResponse::~TRtcResponse() = default;

const char* TRtcResponse::CookieName() const {
  return "SET-COOKIE";
}

std::unique_ptr<TRtcHttpHeader> TRtcResponse::NewEmpty() const {
  return std::make_unique<TRtcResponse>();
}

void TRtcResponse::Clear() {
  TRtcHttpHeader::Clear();
  FStatusCode = 0;
  FStatusText.clear();
}

void TRtcResponse::SetHeaderText(std::string_view text) {
  // Text that does not start with "HTTP/" or "HTTPS/" (in any case) is parsed as header lines
  // only.
  if (!StartsWithNoCase(text, "HTTP/") && !StartsWithNoCase(text, "HTTPS/")) {
    ParseHeaderLines(text);
    return;
  }
  const auto [line, rest] = SplitFirstLine(text);
  const size_t b1 = line.find(' ');
  if (b1 != std::string_view::npos) {
    const size_t b2 = line.find(' ', b1 + 1);
    int64_t code = 0;
    // The status is set only when the text between the first two spaces is a valid integer.
    // Otherwise code and text stay as they were; "HTTP/1.1 200" without a reason phrase sets
    // nothing.
    if (b2 != std::string_view::npos && ParseInt64(line.substr(b1 + 1, b2 - b1 - 1), code)) {
      FStatusCode = code;
      FStatusText.assign(line.substr(b2 + 1));
    }
  }
  // Only the lines after the status line reach the header parser.
  ParseHeaderLines(rest);
}

}  // namespace zorvex
