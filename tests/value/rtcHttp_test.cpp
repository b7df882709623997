/*
 * Exercises HTTP headers, requests, responses and name/value lists through gtest. Each test builds
 * a fresh object, feeds it text with SetHeaderText, SetText or AddText, and compares what the
 * getters and the text form report. The cases cover case-insensitive header fields, request and
 * status lines, cookie and query values, and plain and multipart bodies with their exact error
 * messages. They also cover large bodies that move into temporary files. Part and Closing build
 * multipart pieces around kBoundary for both the building and the parsing tests, and the
 * LargeValues fixture gives each test its own temporary folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "rtcInfo.h"
#include "rtcInfo_http.h"

namespace zorvex {
namespace {

using testing::ReadWholeFile;
using testing::TempDir;

// ---------------------------------------------------------------------------------------
// Header fields

TEST(HttpHeader, NamesIgnoreCaseKeepFirstSpellingAndOrder) {
  // A second SetHeader whose name differs only in case is expected to replace the value in place.
  // The count stays 3 and the first spelling and position are kept. The empty "Empty" field still
  // counts but is left out of HeaderText.
  TRtcHttpHeader h;
  h.SetHeader("Content-Type", "text/plain");
  h.SetHeader("x-one", "1");
  h.SetHeader("CONTENT-TYPE", "text/xml");  // replaces, keeps "Content-Type"
  h.SetHeader("Empty", "");
  EXPECT_EQ(h.Header("content-type"), "text/xml");
  EXPECT_EQ(h.Header("missing"), "");
  EXPECT_EQ(h.HeaderText(), "Content-Type: text/xml\r\nx-one: 1\r\n");  // empty values left out
  ASSERT_EQ(h.HeaderCount(), 3);
  EXPECT_EQ(h.HeaderNameAt(0), "Content-Type");
  EXPECT_EQ(h.HeaderValueAt(1), "1");
  // Index 3 equals HeaderCount, one past the last field; the getter is expected to return an empty
  // name rather than raise.
  EXPECT_EQ(h.HeaderNameAt(3), "");
}

// Each row pairs raw text with the HeaderText expected after parsing. Lines without a colon or
// with an empty name are dropped. A bare "\n" line stops parsing, while a bare "\r\n" line is
// skipped and parsing goes on.
TEST(HttpHeader, ParsesLinesAsTheyCome) {
  const struct {
    const char* text;
    const char* fields;  // HeaderText afterwards
  } rows[] = {
      {"A: 1\r\nB 2\r\nC:3", "A: 1\r\nC: 3\r\n"},
      {"A: 1\n\nB: 2", "A: 1\r\n"},                    // "\n" alone ends the header
      {"A: 1\r\n\r\nB: 2", "A: 1\r\nB: 2\r\n"},        // "\r\n" alone is skipped
      {"  Name  :  v a l \t\r\n", "Name: v a l\r\n"},  // blanks around name and value go
      {"A: 1\r\nA: 2\r\na: 3", "A: 3\r\n"},            // the last value wins
      {"X: a:b:c", "X: a:b:c\r\n"},                    // only the first ":" splits
      {": nameless\r\nnocolon\r\n", ""},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    TRtcHttpHeader h;
    h.SetHeaderText(row.text);
    EXPECT_EQ(h.HeaderText(), row.fields);
  }
}

// The Cookie line is expected both to fill Cookie(), with names looked up ignoring case, and to
// stay a field. Its name is re-spelled "COOKIE" and it moves behind Host, which is why index 1 and
// the text form show the upper-case name.
TEST(HttpHeader, CookieHeaderGoesToTheCookieValues) {
  TRtcRequest req;
  req.SetHeaderText("Host: h\r\nCookie: ID=abc; path=/\r\n");
  EXPECT_EQ(req.Cookie().Value("ID"), "abc");
  EXPECT_EQ(req.Cookie().Value("PATH"), "/");
  EXPECT_EQ(req.Header("COOKIE"), "ID=abc; path=/");
  ASSERT_EQ(req.HeaderCount(), 2);
  EXPECT_EQ(req.HeaderNameAt(1), "COOKIE");
  EXPECT_EQ(req.HeaderText(), "Host: h\r\nCOOKIE: ID=abc; path=/\r\n");

  TRtcResponse resp;
  // Only the last of the two Set-Cookie lines reaches the cookie values, and the status line is
  // not part of HeaderText.
  resp.SetHeaderText("HTTP/1.1 200 OK\r\nSet-Cookie: ID=old\r\nSet-Cookie: ID=new; path=/\r\n");
  EXPECT_EQ(resp.Cookie().Value("ID"), "new");  // a repeated header keeps the last text
  EXPECT_EQ(resp.Header("cookie"), "");         // a response's cookie header is SET-COOKIE
  EXPECT_EQ(resp.HeaderText(), "SET-COOKIE: ID=new; path=/\r\n");
}

TEST(HttpHeader, ContentLength) {
  const struct {
    const char* field;
    int64_t length;
  } rows[] = {{nullptr, 0}, {"", 0}, {"12", 12}, {" 1 2 ", 12}, {"9000000000", 9000000000LL}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.field ? row.field : "(absent)");
    TRtcHttpHeader h;
    if (row.field) h.SetHeader("Content-Length", row.field);
    EXPECT_EQ(h.ContentLength(), row.length);
  }
  TRtcHttpHeader h;
  h.SetContentLength(305);
  EXPECT_EQ(h.Header("content-length"), "305");
  // None of these is a plain decimal that fits int64_t: "99999999999999999999" has 20 digits. Each
  // read is expected to raise EConvertError instead of returning a partial number. The same h is
  // reused because each SetHeader replaces the one field.
  for (const char* bad : {"12a", "0x10", "99999999999999999999", "-"}) {
    SCOPED_TRACE(bad);
    h.SetHeader("CONTENT-LENGTH", bad);
    EXPECT_THROW(h.ContentLength(), EConvertError);
  }
}

// ---------------------------------------------------------------------------------------
// Requests and responses

TEST(HttpRequest, ParsesTheRequestLine) {
  TRtcRequest r;
  // The lower-case method comes back upper-cased, and the part before "?" becomes FileName while
  // the rest fills Query. URI keeps the whole target. The Host line after the request line parses
  // even without a closing CRLF.
  r.SetHeaderText("post /x?a=1&b=2 HTTP/1.1\r\nHost: h");
  EXPECT_EQ(r.Method(), "POST");
  EXPECT_EQ(r.FileName(), "/x");
  EXPECT_EQ(r.Query().Value("a"), "1");
  EXPECT_EQ(r.Query().Value("b"), "2");
  EXPECT_EQ(r.Host(), "h");
  EXPECT_EQ(r.URI(), "/x?a=1&b=2");
}

TEST(HttpRequest, TextWithoutARequestLineIsAllHeader) {
  // None of these first lines is taken as a request line: one is an ordinary field, one has
  // version 2, and one a lower-case "http". Method stays empty, yet Host is still found.
  // "HTTPS/1.0" below is accepted.
  const char* texts[] = {"Host: h\r\n", "GET / HTTP/2\r\nHost: h\r\n",
                         "GET / http/1.1\r\nHost: h\r\n"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TRtcRequest r;
    r.SetHeaderText(text);
    EXPECT_EQ(r.Method(), "");
    EXPECT_EQ(r.Host(), "h");
  }
  TRtcRequest secure;
  secure.SetHeaderText("GET /s HTTPS/1.0\r\n");
  EXPECT_EQ(secure.Method(), "GET");
  EXPECT_EQ(secure.FileName(), "/s");
}

TEST(HttpRequest, FileNameAndUriStayTogetherUntilOneIsSetApart) {
  TRtcRequest r;
  // While FileName is empty, SetFileName also sets the URI.
  r.SetFileName("/a");
  EXPECT_EQ(r.URI(), "/a");
  // SetURI with a FileName already set changes only the URI.
  r.SetURI("/b?x=1");  // FileName already set: only the URI moves
  EXPECT_EQ(r.FileName(), "/a");
  EXPECT_EQ(r.URI(), "/b?x=1");
  r.SetFileName("/c");  // the two differ now: the URI stays
  EXPECT_EQ(r.URI(), "/b?x=1");
  r.SetURI("/d");  // no "?": the query is cleared
  EXPECT_EQ(r.URI(), "/d");
  EXPECT_EQ(r.Query().Count(), 0);

  // Clear is expected to empty the method, file name, URI and query, so the concatenation is "".
  r.Clear();
  EXPECT_FALSE(r.HasQuery());
  EXPECT_EQ(r.Method() + r.FileName() + r.URI(), "");
  r.SetURI("/e?k=v");  // FileName empty: the path sets both
  EXPECT_EQ(r.FileName(), "/e");
  // FileName "/e" matches the URI's path here, so setting it rewrites the path and keeps the
  // query: "/f?k=v".
  r.SetFileName("/f");
  EXPECT_EQ(r.URI(), "/f?k=v");
  // Adding a query value is expected to show up at once in URI, joined with "&".
  r.Query().SetValue("ID", "NEW");
  EXPECT_EQ(r.URI(), "/f?k=v&ID=NEW");
  r.SetMethod("post");
  EXPECT_EQ(r.Method(), "POST");
}

// A child object that tells when it is freed.
struct Probe : TRtcObject {
  // The counter is held by reference, so the test's own int sees each destruction after the owner
  // has freed the Probe.
  explicit Probe(int& freed) : freed(freed) {}
  ~Probe() override { ++freed; }
  int& freed;
};

// The first Info() call creates the info, and names are looked up ignoring case. Clear must free
// the child (freed becomes 1) and drop the info, so HasInfo is false again. The second Probe is
// freed when r leaves the inner scope, which makes freed 2.
TEST(HttpRequest, InfoIsMadeOnFirstUseAndFreedWithTheRequestOrByClear) {
  int freed = 0;
  {
    TRtcRequest r;
    EXPECT_FALSE(r.HasInfo());
    r.Info().SetChild("ClientModule.Call$", std::make_unique<Probe>(freed));
    r.Info().SetBoolean("ClientModule.Login$", true);
    EXPECT_TRUE(r.HasInfo());
    EXPECT_NE(r.Info().GetChild("clientmodule.call$"), nullptr);
    r.Clear();
    EXPECT_EQ(freed, 1);
    EXPECT_FALSE(r.HasInfo());
    r.Info().SetChild("again", std::make_unique<Probe>(freed));
  }
  EXPECT_EQ(freed, 2);
}

TEST(HttpResponse, ParsesTheStatusLine) {
  const struct {
    const char* text;
    int64_t code;
    const char* status;
    const char* header;  // Header("X") afterwards
  } rows[] = {
      {"HTTP/1.1 200 OK\r\nX: 1\r\n", 200, "OK", "1"},
      {"http/1.0 404 Not Found\r\nX: 2", 404, "Not Found", "2"},
      {"HTTPS/1.1 410 Gone", 410, "Gone", ""},
      {"HTTP/1.1 200\r\nX: 3\r\n", 0, "", "3"},     // no status text: no status
      {"HTTP/1.1 abc OK\r\nX: 4\r\n", 0, "", "4"},  // not a number
      {"X: 5\r\n", 0, "", "5"},                     // no status line at all
      {"HTTP/1.1 500 \r\n", 500, "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    TRtcResponse r;
    r.SetHeaderText(row.text);
    EXPECT_EQ(r.StatusCode(), row.code);
    EXPECT_EQ(r.StatusText(), row.status);
    EXPECT_EQ(r.Header("X"), row.header);
  }
  TRtcResponse r;
  r.SetHeaderText("HTTP/1.1 200 OK\r\nSet-Cookie: ID=1\r\n");
  // Clear is expected to reset the status code to 0 and drop the cookie values.
  r.Clear();
  EXPECT_EQ(r.StatusCode(), 0);
  EXPECT_FALSE(r.HasCookie());
}

// ---------------------------------------------------------------------------------------
// Plain values

TEST(HttpValues, SplitsPlainTexts) {
  const struct {
    const char* text;
    const char* delimiter;  // set before the text, or nullptr
    std::vector<std::pair<std::string, std::string>> pairs;
    const char* chosen;  // Delimiter() afterwards
  } rows[] = {
      {"ID=abc; path=/", nullptr, {{"ID", "abc"}, {"path", "/"}}, ";"},
      {"a=1&a=2", nullptr, {{"a", "2"}}, "&"},
      {"a=1;b=2&c=3", nullptr, {{"a", "1"}, {"b", "2&c=3"}}, ";"},  // ";" comes first
      {"a=1&b=2;c=3", nullptr, {{"a", "1"}, {"b", "2;c=3"}}, "&"},
      {"&&x&=1& k =%20v=w&", nullptr, {{"k", "%20v=w"}}, "&"},  // no decoding; junk skipped
      {"plain", nullptr, {}, "&"},
      {"a=1;b=2", "&", {{"a", "1;b=2"}}, "&"},
      {"a=&b=1", nullptr, {{"a", ""}, {"b", "1"}}, "&"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    TRtcHttpValues v;
    if (row.delimiter) v.SetDelimiter(row.delimiter);
    v.SetText(row.text);
    ASSERT_EQ(v.Count(), static_cast<int>(row.pairs.size()));
    for (size_t i = 0; i < row.pairs.size(); ++i) {
      EXPECT_EQ(v.NameAt(static_cast<int>(i)), row.pairs[i].first);
      EXPECT_EQ(v.ValueAt(static_cast<int>(i)), row.pairs[i].second);
    }
    // Index -1 and index Count both lie outside, and each is expected to give "".
    EXPECT_EQ(v.NameAt(-1) + v.ValueAt(static_cast<int>(row.pairs.size())), "");
    EXPECT_EQ(v.Delimiter(), row.chosen);
  }
}

TEST(HttpValues, SettingValuesKeepsTheTextInStep) {
  TRtcHttpValues v;
  // A fresh list starts with "&" as its delimiter.
  EXPECT_EQ(v.Delimiter(), "&");
  v.SetValue("a", "1");
  v.SetValue("B", "2");
  EXPECT_EQ(v.Text(), "a=1&B=2");
  // Names match ignoring case, so "A" finds "a". The entry and its first spelling stay, with an
  // empty value.
  v.SetValue("A", "");  // the name stays, with an empty value
  EXPECT_EQ(v.Text(), "a=&B=2");
  EXPECT_EQ(v.Count(), 2);
  v.SetValue("missing", "");  // nothing
  v.SetValue("b", "2");       // same text: nothing
  EXPECT_EQ(v.Text(), "a=&B=2");
  v.SetValue("b", "3");
  EXPECT_EQ(v.Text(), "a=&B=3");

  // AddText appends raw text; the pair is found with "C", and the text keeps the original "c".
  v.AddText("&c=4");  // appends to the text form
  EXPECT_EQ(v.Value("C"), "4");
  EXPECT_EQ(v.Text(), "a=&B=3&c=4");
  v.SetDelimiter(";");  // current pairs are written out with the new delimiter
  EXPECT_EQ(v.Text(), "a=;B=3;c=4");
  v.SetText("x=9");  // clears first
  EXPECT_EQ(v.Count(), 1);
  EXPECT_EQ(v.Value("a"), "");
}

// ---------------------------------------------------------------------------------------
// Multipart bodies

constexpr const char* kBoundary = "----zorvexBoundary7";

// Builds one part: a "--" boundary line, a Content-Disposition line, optional extra header lines
// that end in CRLF, a blank line, the data, then the CRLF that comes before the next boundary.
std::string Part(const std::string& disposition, const std::string& data,
                 const std::string& extraHeaders = "") {
  return std::string("--") + kBoundary + "\r\nContent-Disposition: " + disposition + "\r\n" +
         extraHeaders + "\r\n" + data + "\r\n";
}
// The closing boundary carries a trailing "--".
std::string Closing() {
  return std::string("--") + kBoundary + "--\r\n";
}

// Setting the boundary as the delimiter makes Text write multipart form-data. The data
// "two\r\nlines" goes out as it is.
TEST(HttpValues, BuildsMultipartBodies) {
  TRtcHttpValues v;
  v.SetDelimiter(kBoundary);
  v.SetValue("first", "1");
  v.SetValue("second", "two\r\nlines");
  EXPECT_EQ(v.Text(), Part("form-data; name=\"first\"", "1") +
                          Part("form-data; name=\"second\"", "two\r\nlines") + Closing());
}

TEST(HttpValues, ReadsMultipartBodiesWithUploadedFiles) {
  // The second part has irregular spacing and case in its disposition and a Content-Type line. Its
  // five bytes start with a NUL, so the explicit length 5 is needed. They also hold "\r\n-", which
  // must not end the part. Text after the closing line is ignored.
  const std::string body =
      Part("form-data; name=\"user\"", "jan") +
      Part("Form-Data ; name = \"doc\"; filename=\"a.bin\"", std::string("\0\r\n-x", 5),
           "Content-Type: application/octet-stream\r\n") +
      Part("form-data; name=\"empty\"", "") + Closing() + "epilogue";
  TRtcHttpValues v;
  v.SetDelimiter(kBoundary);
  v.SetText(body);
  ASSERT_EQ(v.Count(), 3);
  EXPECT_EQ(v.Value("USER"), "jan");
  EXPECT_FALSE(v.IsFile("user"));
  EXPECT_TRUE(v.IsFile("doc"));
  // For a file part, Value gives the file name and FileData the bytes.
  EXPECT_EQ(v.Value("doc"), "a.bin");
  EXPECT_EQ(v.FileData("doc"), std::string("\0\r\n-x", 5));
  EXPECT_EQ(v.NameAt(2), "empty");
  EXPECT_EQ(v.Text(), body);  // unchanged pairs leave the text alone

  TempDir dir;
  // SaveFile writes the bytes and returns true for the file part, and false for the plain "user"
  // field.
  ASSERT_TRUE(v.SaveFile("doc", dir / "saved"));
  EXPECT_EQ(ReadWholeFile(dir / "saved"), std::string("\0\r\n-x", 5));
  EXPECT_FALSE(v.SaveFile("user", dir / "not"));

  // Changing a pair rebuilds the body; the uploaded file stays a file with its bytes.
  v.SetValue("user", "ewa");
  // The rebuilt text is parsed into a second list, so the check covers both writing and reading.
  const std::string rebuilt = v.Text();
  TRtcHttpValues again;
  again.SetDelimiter(kBoundary);
  again.SetText(rebuilt);
  EXPECT_EQ(again.Value("user"), "ewa");
  EXPECT_EQ(again.Value("doc"), "a.bin");
  EXPECT_EQ(again.FileData("doc"), std::string("\0\r\n-x", 5));
  EXPECT_EQ(v.FileData("doc"), std::string("\0\r\n-x", 5));
}

// Each row adds one faulty part after a good one, and the message is compared word for word. The
// error surfaces on the first read (Count), not in SetText.
TEST(HttpValues, MultipartErrorsAreExactAndKeepThePairsReadSoFar) {
  const std::string ok = Part("form-data; name=\"ok\"", "1");
  const std::string b = std::string("--") + kBoundary;
  const struct {
    std::string tail;  // after one good part
    std::string message;
  } rows[] = {
      {b + "xx", "Missing <CRLF> after Delimiter in Multipart text"},
      {b + "\r\nContent-Disposition form-data\r\n\r\n",
       "Missing \":\" (after \"Content-disposition\"?) in Multipart text"},
      {b + "\r\nContent-Type: text/plain\r\n\r\n",
       "Missing \"Content-disposition\" in Multipart data"},
      {b + "\r\nContent-Disposition: form-data\r\n\r\n",
       "Missing \";\" (after \"form-data\"?) in Multipart text."},
      {b + "\r\nContent-Disposition: attachment; name=\"x\"\r\n\r\n",
       "Invalid disposition type \"attachment\", expecting \"FORM-DATA\" in Multipart text"},
      {b + "\r\nContent-Disposition: form-data; name\r\n\r\n",
       "Missing \"=\" (after \"name\"?) in Multipart text."},
      {b + "\r\nContent-Disposition: form-data; title=\"x\"\r\n\r\n",
       "Invalid disposition param \"title\", expecting \"NAME\" in Multipart text"},
      {b + "\r\nContent-Disposition: form-data; name=x\r\n\r\n",
       "Parameter names have to be in quotes. Missing opening <\"> in Multipart text"},
      {b + "\r\nContent-Disposition: form-data; name=\"x\r\n\r\n",
       "Parameter names have to be in quotes. Missing closing <\"> in Multipart text"},
      {b + "\r\nContent-Disposition: form-data; name=\"\"\r\n\r\n",
       "Missing field name in Multipart text."},
      {b + "\r\nContent-Disposition: form-data; name=\"x\" junk\r\n\r\n",
       "Error. Data after content disposition param: \"junk\"."},
      {b + "\r\nContent-Disposition: form-data; name=\"x\"; filename\r\n\r\n",
       "Missing \"=\" (after \"filename\"?) in Multipart text."},
      {b + "\r\nContent-Disposition: form-data; name=\"x\"; size=\"1\"\r\n\r\n",
       "Invalid disposition param \"size\", expecting \"FILENAME\" in Multipart text"},
      {b + "\r\nContent-Disposition: form-data; name=\"x\"; filename=\"f\" more\r\n\r\n",
       "Error. Data after content disposition param: \"more\"."},
      {b + "\r\nContent-Disposition: form-data; name=\"x\"",
       "Missing <CRLF> after content disposition param."},
      {b + "\r\nContent-Disposition: form-data; name=\"x\"\r\n",
       "Missing <CRLF> after content header."},
      {b + "\r\nContent-Disposition: form-data; name=\"x\"\r\nContent-Type: a",
       "Missing <CRLF> in Multipart text"},
      {b + "\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\ndata without end",
       "Delimiter missing after Multipart data."},
      {b + "\r\nContent-Disposition: form-data; name=\"OK\"\r\n\r\n2\r\n" + Closing(),
       "Duplicate value for \"OK\" in Multipart text"},
  };
  // A part ends only where the next delimiter starts, so only a body's start can lack "--".
  for (const char* start : {"xx", "--other\r\n", "\r\n--"}) {
    SCOPED_TRACE(start);
    TRtcHttpValues v;
    v.SetDelimiter(kBoundary);
    // Junk, a different boundary or a leading CRLF before the first part fails before any pair is
    // read, so Count then gives 0 without raising again.
    v.SetText(std::string(start) + ok + Closing());
    try {
      v.Count();
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), "Missing \"--\" at the beginning of a new Multipart data");
    }
    EXPECT_EQ(v.Count(), 0);
  }
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    TRtcHttpValues v;
    v.SetDelimiter(kBoundary);
    v.SetText(ok + row.tail);
    try {
      v.Count();
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.what(), row.message);
    }
    EXPECT_EQ(v.Count(), 1);  // the part read before the error stays, and no error again
    EXPECT_EQ(v.Value("ok"), "1");
  }
}

TEST(HttpValues, MultipartLimitsOnOutsideInput) {
  std::string many;
  // Builds kMaxParts + 1 parts, one more than the limit the message states.
  for (int i = 0; i <= TRtcHttpValues::kMaxParts; ++i)
    many += Part("form-data; name=\"f" + std::to_string(i) + "\"", "");
  TRtcHttpValues v;
  v.SetDelimiter(kBoundary);
  v.SetText(many + Closing());
  // The inner handler checks the message and rethrows, so EXPECT_THROW still sees the Exception.
  EXPECT_THROW(
      try { v.Count(); } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Too many parts in Multipart text (more than 10000).");
        throw;
      },
      Exception);

  TRtcHttpValues longHeader;
  longHeader.SetDelimiter(kBoundary);
  // A 20000-byte name makes this part's header longer than the 16000 bytes the message states.
  longHeader.SetText(std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" +
                     std::string(20000, 'n') + "\"\r\n\r\nx\r\n" + Closing());
  try {
    longHeader.Count();
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Multipart part header longer than 16000 bytes.");
  }
}

// ---------------------------------------------------------------------------------------
// Large texts in temporary files

// Points the temporary folder at a fresh folder, so the test sees every file made there.
class LargeValues : public ::testing::Test {
 protected:
  TempDir dir;
  std::string oldTmp;
  // SetUp saves any TMPDIR and points it at dir, so temporary files land where TempFiles can count
  // them. TearDown restores the old value, or unsets it when there was none.
  void SetUp() override {
    if (const char* t = std::getenv("TMPDIR")) oldTmp = t;
    ::setenv("TMPDIR", dir.path().c_str(), 1);
  }
  void TearDown() override {
    if (oldTmp.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", oldTmp.c_str(), 1);
  }
  int TempFiles() const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind("RTC", 0) == 0) ++n;
    return n;
  }
  // The file holds 25000 letters plus "\r\n-" after each i divisible by 97, which is 258 times,
  // giving 25774 bytes. Three copies make 77322 bytes in the middle part. BigFile must build the
  // same bytes.
  static std::string BigBody() {
    std::string file;
    for (int i = 0; i < 25000; ++i)
      file += static_cast<char>('a' + i % 26) + std::string(i % 97 == 0 ? "\r\n-" : "");
    return Part("form-data; name=\"note\"", "short") +
           Part("form-data; name=\"upload\"; filename=\"big.txt\"", file + file + file) +
           Part("form-data; name=\"after\"", "end") + Closing();
  }
  static std::string BigFile() {
    std::string file;
    for (int i = 0; i < 25000; ++i)
      file += static_cast<char>('a' + i % 26) + std::string(i % 97 == 0 ? "\r\n-" : "");
    return file + file + file;
  }
};

TEST_F(LargeValues, MultipartBodyRoundTripsThroughItsTemporaryFile) {
  const std::string body = BigBody();
  // Requires the body to be larger than twice kSearchChunk.
  ASSERT_GT(body.size(), 2 * static_cast<size_t>(TRtcHttpValues::kSearchChunk));
  TRtcHttpValues v;
  v.SetDelimiter(kBoundary);
  // In pieces, as a transport hands it over: the text moves to disk once it gets large.
  for (size_t at = 0; at < body.size(); at += 7000)
    v.AddText(std::string_view(body).substr(at, 7000));
  // After the piecewise AddText calls, the text is expected to be in one file starting with "RTC"
  // in the fixture's folder, holding the exact body. TextSize reports its full length.
  ASSERT_FALSE(v.TempFileName().empty());
  EXPECT_EQ(v.TempFileName().rfind(dir.path() + "/RTC", 0), 0u);
  EXPECT_EQ(ReadWholeFile(v.TempFileName()), body);
  EXPECT_EQ(v.TextSize(), static_cast<int64_t>(body.size()));

  EXPECT_EQ(v.Value("note"), "short");
  EXPECT_EQ(v.Value("after"), "end");
  EXPECT_EQ(v.FileData("upload"), BigFile());
  EXPECT_EQ(v.Text(), body);
  // Reading values and the text again makes no further file; exactly one remains.
  EXPECT_EQ(TempFiles(), 1);

  // Built the other way: the same pairs give the same body.
  TRtcHttpValues built;
  built.SetDelimiter(kBoundary);
  built.SetText(body);
  // Changing a pair rebuilds the body. Parsing that body into back must return the same upload
  // bytes and the new note.
  built.SetValue("note", "changed");
  TRtcHttpValues back;
  back.SetDelimiter(kBoundary);
  back.SetText(built.Text());
  EXPECT_EQ(back.FileData("upload"), BigFile());
  EXPECT_EQ(back.Value("note"), "changed");
}

TEST_F(LargeValues, PlainTextOnDiskIsReadBackBeforeSplitting) {
  std::string text;
  // The pairs "k0=v0&" through "k2999=v2999&" make 33780 characters. The first read is expected to
  // load them back, remove the file and clear TempFileName.
  for (int i = 0; i < 3000; ++i) text += "k" + std::to_string(i) + "=v" + std::to_string(i) + "&";
  TRtcHttpValues v;
  v.SetText(text);
  EXPECT_FALSE(v.TempFileName().empty());
  EXPECT_EQ(v.Value("k2999"), "v2999");
  EXPECT_TRUE(v.TempFileName().empty());
  EXPECT_EQ(TempFiles(), 0);
}

TEST_F(LargeValues, NoTemporaryFileIsLeftBehind) {
  const std::string body = BigBody();
  const struct {
    const char* path;
    void (*act)(std::unique_ptr<TRtcHttpValues>&);
  } rows[] = {
      {"Clear", [](std::unique_ptr<TRtcHttpValues>& v) { v->Clear(); }},
      {"setting Text", [](std::unique_ptr<TRtcHttpValues>& v) { v->SetText("a=1"); }},
      {"freeing", [](std::unique_ptr<TRtcHttpValues>& v) { v.reset(); }},
      {"a parse error",
       [](std::unique_ptr<TRtcHttpValues>& v) {
         // Appends a part whose header is broken. Count raises, yet the pairs before it stay
         // readable and the file is still removed.
         v->AddText("--" + std::string(kBoundary) + "\r\nbroken");
         EXPECT_THROW(v->Count(), Exception);
         EXPECT_EQ(v->Value("note"), "short");  // what was read before the error stays
         EXPECT_EQ(v->FileData("upload"), BigFile());
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    auto v = std::make_unique<TRtcHttpValues>();
    v->SetDelimiter(kBoundary);
    // The closing line is left off so the body stays unfinished while its file exists.
    v->SetText(body.substr(0, body.size() - Closing().size()));  // without the closing line
    ASSERT_EQ(TempFiles(), 1);
    row.act(v);
    EXPECT_EQ(TempFiles(), 0);
  }
}

TEST_F(LargeValues, AFailedTemporaryFileIsReported) {
  ::setenv("TMPDIR", (dir / "missing-folder").c_str(), 1);
  TRtcHttpValues v;
  v.AddText("a=1");
  try {
    v.AddText(std::string(TRtcHttpValues::kMaxInMemory, 'x'));
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Error creating a temporary file.");
  }
  EXPECT_EQ(v.Text(), "a=1");  // nothing lost
}

}  // namespace
}  // namespace zorvex
