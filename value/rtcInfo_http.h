// HTTP header, request, response and form values: the objects the network transport
// fills and reads for every exchange.
//
// None of these classes takes a lock: an object belongs to one thread at a time (the
// thread building a request, then the connection's worker thread while it is under way).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "rtcFastStrings.h"
#include "rtcTypes.h"

namespace zorvex {

class TRtcInfo;

// A list of name/value pairs kept in step with its text form: query strings and cookies
// ("a=1&b=2", "ID=abc; path=/") and form bodies, plain or multipart (RFC 2388).
//
// Text and pairs convert lazily: reading a pair splits a changed text first, reading the
// text rebuilds it from changed pairs first. Names compare without regard to ASCII
// letter case, keep their first spelling and iterate in insertion order.
//
// A text of kMaxInMemory bytes or more is held in a temporary file ("RTC" prefix) that
// Clear, setting Text, a failed multipart parse and destruction delete.
class TRtcHttpValues {
 public:
  // Texts reaching this size move into a temporary file.
  static constexpr int64_t kMaxInMemory = 16000;
  // A multipart body on disk is searched this many bytes at a time.
  static constexpr int64_t kSearchChunk = 32000;
  // Outside input limits of the multipart reader.
  static constexpr int kMaxParts = 10000;
  static constexpr int64_t kMaxPartHeader = 16000;

  TRtcHttpValues();
  virtual ~TRtcHttpValues();
  TRtcHttpValues(const TRtcHttpValues&) = delete;
  TRtcHttpValues& operator=(const TRtcHttpValues&) = delete;

  // The whole text (read back from the temporary file when it is held there).
  virtual RtcString GetText();
  // Clears everything, then adds text.
  virtual void SetText(std::string_view text);
  // A new empty object of the same class.
  virtual std::unique_ptr<TRtcHttpValues> NewEmpty() const;
  // Empties pairs and text and deletes the temporary file. Keeps the delimiter setting.
  virtual void Clear();

  RtcString Text() { return GetText(); }
  // Appends to the text form (pairs changed meanwhile are written into it first).
  void AddText(std::string_view text);

  // The text of the pair (the file name for an uploaded file), empty when there is none.
  RtcString Value(std::string_view name);
  // Replaces or appends. The empty text frees an existing pair's entry (the name stays,
  // with an empty value) and does nothing for a missing name; the same text does nothing.
  void SetValue(std::string_view name, std::string_view value);

  int Count();
  RtcString NameAt(int index);   // empty outside 0..Count-1
  RtcString ValueAt(int index);  // empty outside 0..Count-1

  // Uploaded files of a multipart body: the part's file name is the pair's value.
  bool IsFile(std::string_view name);
  // The file's bytes; empty when name is not an uploaded file.
  RtcString FileData(std::string_view name);
  // Writes the file's bytes to localName (replacing it); false when name is not an
  // uploaded file or the file cannot be written.
  bool SaveFile(std::string_view name, const RtcString& localName);

  // "&" or ";" for plain lists; two or more characters: the multipart boundary. Without
  // a set delimiter, the one chosen from the last split text, else "&".
  RtcString Delimiter() const;
  void SetDelimiter(std::string_view delimiter);

  // The temporary file holding the text now, empty when the text is in memory.
  const RtcString& TempFileName() const noexcept { return FTempFile; }
  // Size in bytes of the text form as it stands (before rebuilding changed pairs).
  int64_t TextSize() const noexcept { return FSize; }

 private:
  struct Entry;  // a text or an uploaded file
  using EntryList = tRtcFastStrObjList<std::unique_ptr<Entry>>;

  void PrepareValues();  // splits the text if it changed
  void PrepareText();    // rebuilds the text if the pairs changed
  void SplitPlain();
  void SplitMultipart();
  RtcString BuildText();
  void ClearPairs();
  void ClearText();
  void StoreText(std::string&& text);  // text replaces the text form, in memory or on disk
  RtcString ReadBody(int64_t offset, int64_t size) const;
  void MaterializeFiles();  // copies file spans out of the body before it goes
  Entry* FindEntry(std::string_view name);

  EntryList FPairs;
  RtcString FText;             // the text form while in memory
  RtcString FTempFile;         // the file holding the text form, or empty
  int64_t FSize = 0;           // length of the text form
  RtcString FDelimiter;        // set by the owner
  RtcString FChosenDelimiter;  // taken from the last plain text split
  bool FValChange = false;     // pairs changed since the text was built
  bool FTxtChange = false;     // text changed since it was split
};

// An ordered list of header fields with a cookie-values object (created on first use)
// that answers for the cookie header name.
class TRtcHttpHeader {
 public:
  TRtcHttpHeader();
  virtual ~TRtcHttpHeader();
  TRtcHttpHeader(const TRtcHttpHeader&) = delete;
  TRtcHttpHeader& operator=(const TRtcHttpHeader&) = delete;

  // Every field with a non-empty value as "name: value\r\n", then the cookie header.
  virtual RtcString GetHeaderText();
  // Parses header lines; never raises, malformed lines are skipped.
  virtual void SetHeaderText(std::string_view text);
  // "COOKIE" for requests (and plain headers), "SET-COOKIE" for responses.
  virtual const char* CookieName() const;
  virtual std::unique_ptr<TRtcHttpHeader> NewEmpty() const;
  // Empties the field list and frees the cookie values.
  virtual void Clear();

  RtcString HeaderText() { return GetHeaderText(); }

  RtcString Header(std::string_view name);
  void SetHeader(std::string_view name, std::string_view value);

  // The fields, then the cookie header as one more entry when its text is not empty.
  int HeaderCount();
  RtcString HeaderNameAt(int index);
  RtcString HeaderValueAt(int index);

  // "CONTENT-LENGTH" with blanks removed, 0 when absent; EConvertError when not a number.
  int64_t ContentLength();
  void SetContentLength(int64_t length);
  RtcString ContentType() { return Header("CONTENT-TYPE"); }
  void SetContentType(std::string_view type) { SetHeader("CONTENT-TYPE", type); }

  TRtcHttpValues& Cookie();
  bool HasCookie() const noexcept { return FCookie != nullptr; }

 protected:
  // Parses lines until an empty line without "\r".
  void ParseHeaderLines(std::string_view text);

 private:
  RtcString CookieText();

  tRtcFastStrObjList<RtcString> FFields;
  std::unique_ptr<TRtcHttpValues> FCookie;
};

// A request: method, path and query, header fields, and objects callers attach by name.
class TRtcRequest : public TRtcHttpHeader {
 public:
  TRtcRequest();
  ~TRtcRequest() override;

  // Parses a request line ("POST /x?a=1 HTTP/1.1") when there is one, then the header.
  void SetHeaderText(std::string_view text) override;
  std::unique_ptr<TRtcHttpHeader> NewEmpty() const override;
  // Also frees Query and Info and empties Method, FileName and URI.
  void Clear() override;

  const RtcString& Method() const noexcept { return FMethod; }
  void SetMethod(std::string_view method);  // stored upper-cased
  const RtcString& FileName() const noexcept { return FFileName; }
  void SetFileName(std::string_view name);
  // The URI, then "?" and the query text when that text is not empty.
  RtcString URI();
  void SetURI(std::string_view uri);

  TRtcHttpValues& Query();
  bool HasQuery() const noexcept { return FQuery != nullptr; }
  // Objects callers attach to this request by name; freed with the request.
  TRtcInfo& Info();
  bool HasInfo() const noexcept { return FInfo != nullptr; }

  RtcString Host() { return Header("HOST"); }
  void SetHost(std::string_view host) { SetHeader("HOST", host); }
  RtcString UserAgent() { return Header("USER-AGENT"); }
  void SetUserAgent(std::string_view agent) { SetHeader("USER-AGENT", agent); }

 private:
  RtcString FMethod;
  RtcString FFileName;
  RtcString FURI;
  std::unique_ptr<TRtcHttpValues> FQuery;
  std::unique_ptr<TRtcInfo> FInfo;
};

// A response: the status line and header fields.
class TRtcResponse : public TRtcHttpHeader {
 public:
  TRtcResponse();
  ~TRtcResponse() override;

  // Parses a status line ("HTTP/1.1 200 OK") when there is one, then the header.
  void SetHeaderText(std::string_view text) override;
  const char* CookieName() const override;
  std::unique_ptr<TRtcHttpHeader> NewEmpty() const override;
  // Also resets the status.
  void Clear() override;

  int64_t StatusCode() const noexcept { return FStatusCode; }
  void SetStatusCode(int64_t code) noexcept { FStatusCode = code; }
  const RtcString& StatusText() const noexcept { return FStatusText; }
  void SetStatusText(std::string_view text) { FStatusText.assign(text); }

 private:
  int64_t FStatusCode = 0;
  RtcString FStatusText;
};

}  // namespace zorvex
