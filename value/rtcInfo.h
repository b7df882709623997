// The typed value model: simple values, holders, records, function calls,
// arrays, data sets and the information records of requests and sessions,
// with their code-format text form.
//
// Ownership: a container owns every object stored in it (std::unique_ptr) and
// frees it when the entry is replaced, cleared or the container is freed.
// Accessors that return an object (GetObject, GetRecord, CreateRecord, ...)
// return a non-owning pointer that stays valid while the object stays stored.
// Streams handed in or out are never taken over.
//
// Threads: no class here takes a lock; a value tree belongs to one thread at a
// time and is handed between threads whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rtcFastStrings.h"
#include "rtcFieldList.h"
#include "rtcTypes.h"

namespace zorvex {

class TRtcHugeString;

// Value kinds; the ordinals are fixed (the field-type table and the code format use them).
enum TRtcValueKind : uint8_t {
  vt_Null,
  vt_Variable,
  vt_FunctionCall,
  vt_Exception,
  vt_Array,
  vt_Record,
  vt_DataSet,
  vt_Text,
  vt_String,
  vt_WideString,
  vt_Boolean,
  vt_Integer,
  vt_LargeInt,
  vt_Float,
  vt_Currency,
  vt_DateTime,
  vt_ByteStream,
  vt_Variant,
};

// Data-set column types, in their fixed order.
enum TRtcFieldTypes : uint8_t {
  ft_Unknown, ft_String, ft_Smallint, ft_Integer, ft_Word, ft_Boolean, ft_Float, ft_Currency,
  ft_BCD, ft_Date, ft_Time, ft_DateTime, ft_Bytes, ft_VarBytes, ft_AutoInc, ft_Blob, ft_Memo,
  ft_Graphic, ft_FmtMemo, ft_ParadoxOle, ft_DBaseOle, ft_TypedBinary, ft_Cursor, ft_FixedChar,
  ft_WideString, ft_Largeint, ft_ADT, ft_Array, ft_Reference, ft_DataSet, ft_OraBlob, ft_OraClob,
  ft_Variant, ft_Interface, ft_IDispatch, ft_Guid, ft_TimeStamp, ft_FMTBcd,
};

// Which text form carries a remote call.
enum TRtcDataFormat : uint8_t { fmt_RTC, fmt_XMLRPC };
// Compression of remote-call bodies.
enum TRtcCompressLevel : uint8_t { cNone, cFast, cDefault, cMax };

// The display name of a kind ("Null", "Variable", ... "Variant").
const char* ValueKindName(TRtcValueKind kind) noexcept;
// The column type a data-set column takes from the kind of its first value.
TRtcFieldTypes FieldTypeOfKind(TRtcValueKind kind) noexcept;

// A date/time: days since 1899-12-30, the time of day as the fraction.
using TDateTime = double;

// A currency amount: a signed count of 1/10000 units.
struct RtcCurrency {
  int64_t units = 0;
  friend bool operator==(RtcCurrency a, RtcCurrency b) { return a.units == b.units; }
};

// An in-memory byte stream with a read/write position.
// Non-copyable; one thread at a time.
class TMemoryStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : data_(std::move(bytes)) {}
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  int64_t Size() const noexcept { return static_cast<int64_t>(data_.size()); }
  int64_t Position() const noexcept { return position_; }
  // Moves the position; it is kept within 0..Size().
  void SetPosition(int64_t p) noexcept;
  // Reads up to count bytes at the position and advances it; returns the number read.
  int64_t Read(void* buffer, int64_t count);
  // Writes bytes at the position (growing the stream) and advances it.
  void Write(const void* buffer, int64_t count);
  void Write(std::string_view bytes) { Write(bytes.data(), static_cast<int64_t>(bytes.size())); }
  // The whole content, independent of the position.
  const std::string& Bytes() const noexcept { return data_; }
  // Replaces the content; the position goes to 0.
  void Assign(std::string bytes);
  void Clear() noexcept;

 private:
  std::string data_;
  int64_t position_ = 0;
};

// Root of the objects that are freed through a virtual call ("Dispose" is the
// virtual destructor).
class TRtcObject {
 public:
  TRtcObject() = default;
  TRtcObject(const TRtcObject&) = delete;
  TRtcObject& operator=(const TRtcObject&) = delete;
  virtual ~TRtcObject() = default;
};

class TRtcValue;
class TRtcRecord;
class TRtcArray;
class TRtcDataSet;
class TRtcFunctionInfo;
class TRtcByteStream;

// Base of every value class; a value tree is used by one thread at a time.
// The virtual operations follow the order of the
// value model: Dispose (the destructor), CopyFrom, DetachAndFree (DetachData),
// GetType, from_Code, read_XMLRPC, CopyOf, write_Code, write_XMLRPC.
class TRtcValueObject : public TRtcObject {
 public:
  // Takes over the content of source (an object of the same class) as a deep
  // copy. Containers that already have content raise "Can not merge ...".
  virtual void CopyFrom(const TRtcValueObject& source) = 0;
  // Lets go of the data the object wraps and hands it back: a byte-stream value
  // its stream, a holder that of its content (which it then frees). The object
  // itself is freed by its owner; see DetachAndFree().
  virtual std::unique_ptr<TMemoryStream> DetachData() { return nullptr; }
  virtual TRtcValueKind GetType() const = 0;
  // Reads this object's content from code text at position and leaves position
  // just after the value's closing ";". Raises Exception on bad text.
  virtual void from_Code(std::string_view text, int64_t& position) = 0;
  // Reads this object's own XML-RPC element at position (a 0-based offset) and
  // leaves position after its closing tags. Raises Exception on bad text;
  // containers that already have content raise "Can not merge ...".
  virtual void read_XMLRPC(std::string_view text, int64_t& position);
  // A new deep copy (for a holder: a copy of its content, none when empty).
  virtual std::unique_ptr<TRtcValueObject> CopyOf() const = 0;
  // Appends the object's code text.
  virtual void write_Code(TRtcHugeString& out) const = 0;
  // Appends the object's XML-RPC element.
  virtual void write_XMLRPC(TRtcHugeString& out) const;

  // The class name messages show ("TRtcRecord", "TRtcStringValue", ...).
  virtual const char* ClassName() const noexcept = 0;

  // The whole code text of the object.
  RtcString ToCode() const;
  // "<?xml version=\"1.0\"?>\r\n" followed by the object's XML-RPC element.
  RtcString ToXMLRPC() const;
};

// Frees object and hands back the stream it wrapped (see DetachData).
std::unique_ptr<TMemoryStream> DetachAndFree(std::unique_ptr<TRtcValueObject> object);

// A new empty object of the class that holds kind (none for vt_Null, a holder
// for vt_Variant). Any other number raises
// "Unsupported object type in function ObjectFromType.".
std::unique_ptr<TRtcValueObject> ObjectFromType(TRtcValueKind kind);
// True for no object and for the simple kinds.
bool IsSimpleValue(const TRtcValueObject* object) noexcept;

// Base of the simple values: the conversion getters and the setters.
// Getters raise EConvertError "Can not convert <class> to <target>." where a
// conversion does not exist; setters accept their own kind only (plus the
// forwarding rules) and raise "Can not convert <source> to <class>.".
class TRtcSimpleValue : public TRtcValueObject {
 public:
  virtual bool GetBoolean() const;
  virtual RtcCurrency GetCurrency() const;
  virtual TDateTime GetDateTime() const;
  virtual RtcString GetException() const;
  virtual RtcString GetVarName() const;
  virtual int32_t GetInteger() const;
  virtual int64_t GetLargeInt() const;
  virtual double GetFloat() const;
  virtual RtcString GetString() const = 0;
  virtual RtcWideString GetWideString() const;
  virtual RtcString GetText() const;
  // The value's own stream (byte-stream values only; created empty when missing).
  virtual TMemoryStream* GetByteStream();

  // With reset true, puts the value back to its default.
  virtual void SetNull(bool reset) = 0;
  virtual void SetBoolean(bool value);
  virtual void SetCurrency(RtcCurrency value);
  virtual void SetDateTime(TDateTime value);
  virtual void SetException(std::string_view value);
  virtual void SetVarName(std::string_view value);
  virtual void SetInteger(int32_t value);
  virtual void SetLargeInt(int64_t value);
  virtual void SetFloat(double value);
  virtual void SetString(std::string_view value);
  virtual void SetWideString(std::u16string_view value);
  virtual void SetText(std::string_view value);
  virtual void SetByteStream(TMemoryStream* stream);

 protected:
  [[noreturn]] void CannotGet(const char* target) const;
  [[noreturn]] void CannotSet(const char* source) const;
};

class TRtcBooleanValue final : public TRtcSimpleValue {
 public:
  TRtcBooleanValue() = default;
  explicit TRtcBooleanValue(bool value) : value_(value) {}
  TRtcValueKind GetType() const override { return vt_Boolean; }
  const char* ClassName() const noexcept override { return "TRtcBooleanValue"; }
  void CopyFrom(const TRtcValueObject& source) override;
  std::unique_ptr<TRtcValueObject> CopyOf() const override;
  void from_Code(std::string_view text, int64_t& position) override;
  void write_Code(TRtcHugeString& out) const override;
  bool GetBoolean() const override { return value_; }
  int32_t GetInteger() const override { return value_ ? 1 : 0; }
  int64_t GetLargeInt() const override { return value_ ? 1 : 0; }
  double GetFloat() const override { return value_ ? 1.0 : 0.0; }
  RtcCurrency GetCurrency() const override { return {value_ ? 10000 : 0}; }
  RtcString GetString() const override { return value_ ? "T" : "F"; }
  void SetNull(bool reset) override;
  void SetBoolean(bool value) override { value_ = value; }

 private:
  bool value_ = false;
};

class TRtcIntegerValue final : public TRtcSimpleValue {
 public:
  TRtcIntegerValue() = default;
  explicit TRtcIntegerValue(int32_t value) : value_(value) {}
  TRtcValueKind GetType() const override { return vt_Integer; }
  const char* ClassName() const noexcept override { return "TRtcIntegerValue"; }
  void CopyFrom(const TRtcValueObject& source) override;
  std::unique_ptr<TRtcValueObject> CopyOf() const override;
  void from_Code(std::string_view text, int64_t& position) override;
  void write_Code(TRtcHugeString& out) const override;
  bool GetBoolean() const override { return value_ != 0; }
  int32_t GetInteger() const override { return value_; }
  int64_t GetLargeInt() const override { return value_; }
  double GetFloat() const override { return value_; }
  RtcCurrency GetCurrency() const override { return {int64_t{value_} * 10000}; }
  TDateTime GetDateTime() const override { return value_; }
  RtcString GetString() const override;
  void SetNull(bool reset) override;
  void SetInteger(int32_t value) override { value_ = value; }

 private:
  int32_t value_ = 0;
};

class TRtcLargeIntValue final : public TRtcSimpleValue {
 public:
  TRtcLargeIntValue() = default;
  explicit TRtcLargeIntValue(int64_t value) : value_(value) {}
  TRtcValueKind GetType() const override { return vt_LargeInt; }
  const char* ClassName() const noexcept override { return "TRtcLargeIntValue"; }
  void CopyFrom(const TRtcValueObject& source) override;
  std::unique_ptr<TRtcValueObject> CopyOf() const override;
  void from_Code(std::string_view text, int64_t& position) override;
  void write_Code(TRtcHugeString& out) const override;
  bool GetBoolean() const override { return value_ != 0; }
  int32_t GetInteger() const override { return static_cast<int32_t>(static_cast<uint32_t>(value_)); }
  int64_t GetLargeInt() const override { return value_; }
  double GetFloat() const override { return static_cast<double>(value_); }
  RtcCurrency GetCurrency() const override;
  TDateTime GetDateTime() const override { return static_cast<double>(value_); }
  RtcString GetString() const override;
  void SetNull(bool reset) override;
  void SetInteger(int32_t value) override { value_ = value; }
  void SetLargeInt(int64_t value) override { value_ = value; }

 private:
  int64_t value_ = 0;
};

class TRtcFloatValue final : public TRtcSimpleValue {
 public:
  TRtcFloatValue() = default;
  explicit TRtcFloatValue(double value) : value_(value) {}
  TRtcValueKind GetType() const override { return vt_Float; }
  const char* ClassName() const noexcept override { return "TRtcFloatValue"; }
  void CopyFrom(const TRtcValueObject& source) override;
  std::unique_ptr<TRtcValueObject> CopyOf() const override;
  void from_Code(std::string_view text, int64_t& position) override;
  void write_Code(TRtcHugeString& out) const override;
  bool GetBoolean() const override { return value_ != 0; }
  int32_t GetInteger() const override;
  int64_t GetLargeInt() const override;
  double GetFloat() const override { return value_; }
  RtcCurrency GetCurrency() const override;
  TDateTime GetDateTime() const override { return value_; }
  RtcString GetString() const override;
  void SetNull(bool reset) override;
  void SetFloat(double value) override { value_ = value; }

 private:
  double value_ = 0;
};

class TRtcCurrencyValue final : public TRtcSimpleValue {
 public:
  TRtcCurrencyValue() = default;
  explicit TRtcCurrencyValue(RtcCurrency value) : value_(value) {}
  TRtcValueKind GetType() const override { return vt_Currency; }
  const char* ClassName() const noexcept override { return "TRtcCurrencyValue"; }
  void CopyFrom(const TRtcValueObject& source) override;
  std::unique_ptr<TRtcValueObject> CopyOf() const override;
  void from_Code(std::string_view text, int64_t& position) override;
  void write_Code(TRtcHugeString& out) const override;
  bool GetBoolean() const override { return value_.units != 0; }
  int32_t GetInteger() const override;
  int64_t GetLargeInt() const override;
  double GetFloat() const override { return static_cast<double>(value_.units) / 10000.0; }
  RtcCurrency GetCurrency() const override { return value_; }
  TDateTime GetDateTime() const override { return GetFloat(); }
  RtcString GetString() const override;
  void SetNull(bool reset) override;
  void SetCurrency(RtcCurrency value) override { value_ = value; }

 private:
  RtcCurrency value_;
};

class TRtcDateTimeValue final : public TRtcSimpleValue {
 public:
  TRtcDateTimeValue() = default;
  explicit TRtcDateTimeValue(TDateTime value) : value_(value) {}
  TRtcValueKind GetType() const override { return vt_DateTime; }
  const char* ClassName() const noexcept override { return "TRtcDateTimeValue"; }
  void CopyFrom(const TRtcValueObject& source) override;
  std::unique_ptr<TRtcValueObject> CopyOf() const override;
  void from_Code(std::string_view text, int64_t& position) override;
  void write_Code(TRtcHugeString& out) const override;
  bool GetBoolean() const override { return value_ != 0; }
  int32_t GetInteger() const override;
  int64_t GetLargeInt() const override;
  double GetFloat() const override { return value_; }
  RtcCurrency GetCurrency() const override;
  TDateTime GetDateTime() const override { return value_; }
  RtcString GetString() const override;
  void SetNull(bool reset) override;
  void SetDateTime(TDateTime value) override { value_ = value; }

 private:
  TDateTime value_ = 0;
};

// Base of the values that hold one 8-bit text and read all number kinds by parsing it.
class TRtcTextualValue : public TRtcSimpleValue {
 public:
  bool GetBoolean() const override;
  int32_t GetInteger() const override;
  int64_t GetLargeInt() const override;
  double GetFloat() const override;
  RtcCurrency GetCurrency() const override;
  TDateTime GetDateTime() const override;

 protected:
  // The 8-bit text the numbers are parsed from.
  virtual RtcString NumberText() const = 0;
};

class TRtcStringValue final : public TRtcTextualValue {
 public:
  TRtcStringValue() = default;
  explicit TRtcStringValue(std::string_view value) : value_(value) {}
  TRtcValueKind GetType() const override { return vt_String; }
  const char* ClassName() const noexcept override { return "TRtcStringValue"; }
  void CopyFrom(const TRtcValueObject& source) override;
  std::unique_ptr<TRtcValueObject> CopyOf() const override;
  void from_Code(std::string_view text, int64_t& position) override;
  void write_Code(TRtcHugeString& out) const override;
  RtcString GetString() const override { return value_; }
  RtcString GetText() const override;
  RtcWideString GetWideString() const override;
  void SetNull(bool reset) override;
  void SetString(std::string_view value) override { value_.assign(value); }
  const RtcString& Value() const noexcept { return value_; }
  // Takes value over without copying it (a relay hands large data on this way), and hands
  // the value over, leaving it empty.
  void Adopt(RtcString&& value) noexcept { value_ = std::move(value); }
  RtcString Take() noexcept { return std::move(value_); }

 protected:
  RtcString NumberText() const override { return value_; }

 private:
  RtcString value_;
};

// A string value over bytes that several owners share and nobody changes: a relay puts
// one buffer into the answers of many receivers without a copy each. It writes and
// converts like TRtcStringValue (code text read back gives a TRtcStringValue); setting a
// value gives it bytes of its own.
class TRtcSharedStringValue final : public TRtcTextualValue {
 public:
  explicit TRtcSharedStringValue(std::shared_ptr<const RtcString> value) : value_(std::move(value)) {}
  TRtcValueKind GetType() const override { return vt_String; }
  const char* ClassName() const noexcept override { return "TRtcStringValue"; }
  void CopyFrom(const TRtcValueObject& source) override;
  std::unique_ptr<TRtcValueObject> CopyOf() const override;
  void from_Code(std::string_view text, int64_t& position) override;
  void write_Code(TRtcHugeString& out) const override;
  RtcString GetString() const override { return Bytes(); }
  RtcString GetText() const override;
  RtcWideString GetWideString() const override;
  void SetNull(bool reset) override;
  void SetString(std::string_view value) override;
  const RtcString& Bytes() const noexcept;

 protected:
  RtcString NumberText() const override { return Bytes(); }

 private:
  std::shared_ptr<const RtcString> value_;  // none: empty
};

// 8-bit text holding UTF-8.
class TRtcTextValue final : public TRtcTextualValue {
 public:
  TRtcTextValue() = default;
  TRtcValueKind GetType() const override { return vt_Text; }
  const char* ClassName() const noexcept override { return "TRtcTextValue"; }
  void CopyFrom(const TRtcValueObject& source) override;
  std::unique_ptr<TRtcValueObject> CopyOf() const override;
  void from_Code(std::string_view text, int64_t& position) override;
  void write_Code(TRtcHugeString& out) const override;
  bool GetBoolean() const override;
  RtcString GetString() const override { return value_; }
  RtcString GetText() const override;
  RtcWideString GetWideString() const override;
  void SetNull(bool reset) override;
  void SetString(std::string_view value) override { value_.assign(value); }
  void SetText(std::string_view value) override;
  // The stored UTF-8 bytes.
  const RtcString& Value() const noexcept { return value_; }

 protected:
  RtcString NumberText() const override;

 private:
  RtcString value_;
};

class TRtcWideStringValue final : public TRtcTextualValue {
 public:
  TRtcWideStringValue() = default;
  TRtcValueKind GetType() const override { return vt_WideString; }
  const char* ClassName() const noexcept override { return "TRtcWideStringValue"; }
  void CopyFrom(const TRtcValueObject& source) override;
  std::unique_ptr<TRtcValueObject> CopyOf() const override;
  void from_Code(std::string_view text, int64_t& position) override;
  void write_Code(TRtcHugeString& out) const override;
  RtcString GetString() const override;
  RtcString GetText() const override;
  RtcWideString GetWideString() const override { return value_; }
  void SetNull(bool reset) override;
  void SetString(std::string_view value) override;
  void SetWideString(std::u16string_view value) override { value_.assign(value); }

 protected:
  RtcString NumberText() const override { return GetString(); }

 private:
  RtcWideString value_;
};

// Base of the values that carry a name or message: texts, but no numbers.
class TRtcNamedTextValue : public TRtcSimpleValue {
 public:
  RtcString GetString() const override { return value_; }
  RtcString GetText() const override { return value_; }
  void SetNull(bool reset) override;
  const RtcString& Value() const noexcept { return value_; }

 protected:
  void CopyText(const TRtcValueObject& source);
  RtcString value_;
};

class TRtcExceptionValue final : public TRtcNamedTextValue {
 public:
  TRtcExceptionValue() = default;
  explicit TRtcExceptionValue(std::string_view message) { value_.assign(message); }
  TRtcValueKind GetType() const override { return vt_Exception; }
  const char* ClassName() const noexcept override { return "TRtcExceptionValue"; }
  void CopyFrom(const TRtcValueObject& source) override { CopyText(source); }
  std::unique_ptr<TRtcValueObject> CopyOf() const override;
  void from_Code(std::string_view text, int64_t& position) override;
  void write_Code(TRtcHugeString& out) const override;
  RtcString GetException() const override { return value_; }
  void SetException(std::string_view value) override { value_.assign(value); }
};

class TRtcVariableName final : public TRtcNamedTextValue {
 public:
  TRtcVariableName() = default;
  TRtcValueKind GetType() const override { return vt_Variable; }
  const char* ClassName() const noexcept override { return "TRtcVariableName"; }
  void CopyFrom(const TRtcValueObject& source) override { CopyText(source); }
  std::unique_ptr<TRtcValueObject> CopyOf() const override;
  void from_Code(std::string_view text, int64_t& position) override;
  void write_Code(TRtcHugeString& out) const override;
  RtcString GetVarName() const override { return value_; }
  void SetVarName(std::string_view value) override { value_.assign(value); }
};

// Owns one memory stream, created on first need.
class TRtcByteStream final : public TRtcSimpleValue {
 public:
  TRtcByteStream() = default;
  TRtcValueKind GetType() const override { return vt_ByteStream; }
  const char* ClassName() const noexcept override { return "TRtcByteStream"; }
  void CopyFrom(const TRtcValueObject& source) override;
  std::unique_ptr<TMemoryStream> DetachData() override { return std::move(stream_); }
  std::unique_ptr<TRtcValueObject> CopyOf() const override;
  void from_Code(std::string_view text, int64_t& position) override;
  void write_Code(TRtcHugeString& out) const override;
  RtcString GetString() const override;
  TMemoryStream* GetByteStream() override;
  void SetNull(bool reset) override;
  void SetByteStream(TMemoryStream* stream) override;
  // The own stream, or none.
  const TMemoryStream* Stream() const noexcept { return stream_.get(); }

 private:
  std::unique_ptr<TMemoryStream> stream_;
};

namespace rtc_detail {
// Helpers behind the typed accessors of holders, records, arrays and data sets.
// `prefix` is "Unable to convert " for a holder, "Can not convert " otherwise.
bool ReadBoolean(TRtcValueObject* o, const char* prefix);
int32_t ReadInteger(TRtcValueObject* o, const char* prefix);
int64_t ReadLargeInt(TRtcValueObject* o, const char* prefix);
double ReadFloat(TRtcValueObject* o, const char* prefix);
RtcCurrency ReadCurrency(TRtcValueObject* o, const char* prefix);
TDateTime ReadDateTime(TRtcValueObject* o, const char* prefix);
RtcString ReadString(TRtcValueObject* o, const char* prefix);
RtcString ReadText(TRtcValueObject* o, const char* prefix);
RtcWideString ReadWideString(TRtcValueObject* o, const char* prefix);
RtcString ReadException(TRtcValueObject* o, const char* prefix);
RtcString ReadVarName(TRtcValueObject* o, const char* prefix);
TMemoryStream* ReadByteStream(TRtcValueObject* o, const char* prefix);
TRtcArray* ReadArray(TRtcValueObject* o, const char* prefix);
TRtcRecord* ReadRecord(TRtcValueObject* o, const char* prefix);
TRtcFunctionInfo* ReadFunctionInfo(TRtcValueObject* o, const char* prefix);
TRtcDataSet* ReadDataSet(TRtcValueObject* o, const char* prefix);

// stored as a simple value when it is of that kind, else none.
TRtcSimpleValue* SameKind(TRtcValueObject* stored, TRtcValueKind kind);
}  // namespace rtc_detail

// Typed accessors shared by the holder (no key), records and data sets (a
// name) and arrays (an index). Derived provides
//   TRtcValueObject* GetObject(Key...) const;
//   void SetObject(Key..., std::unique_ptr<TRtcValueObject>);
//   static constexpr const char* kReadPrefix;
// Typed writes change a stored object of the target class in place, pass the
// call on to a stored holder, and otherwise store a new object of the target
// class (which replaces a simple value and is refused by a complex one).
template <class Derived, class... Key>
class TRtcTypedAccess {
 public:
  bool GetBoolean(Key... k) const { return rtc_detail::ReadBoolean(obj(k...), prefix()); }
  int32_t GetInteger(Key... k) const { return rtc_detail::ReadInteger(obj(k...), prefix()); }
  int64_t GetLargeInt(Key... k) const { return rtc_detail::ReadLargeInt(obj(k...), prefix()); }
  double GetFloat(Key... k) const { return rtc_detail::ReadFloat(obj(k...), prefix()); }
  RtcCurrency GetCurrency(Key... k) const { return rtc_detail::ReadCurrency(obj(k...), prefix()); }
  TDateTime GetDateTime(Key... k) const { return rtc_detail::ReadDateTime(obj(k...), prefix()); }
  RtcString GetString(Key... k) const { return rtc_detail::ReadString(obj(k...), prefix()); }
  RtcString GetText(Key... k) const { return rtc_detail::ReadText(obj(k...), prefix()); }
  RtcWideString GetWideString(Key... k) const { return rtc_detail::ReadWideString(obj(k...), prefix()); }
  RtcString GetException(Key... k) const { return rtc_detail::ReadException(obj(k...), prefix()); }
  RtcString GetVarName(Key... k) const { return rtc_detail::ReadVarName(obj(k...), prefix()); }
  // The stored byte-stream value's own stream (none when nothing is stored).
  TMemoryStream* GetByteStream(Key... k) const { return rtc_detail::ReadByteStream(obj(k...), prefix()); }
  TRtcArray* GetArray(Key... k) const { return rtc_detail::ReadArray(obj(k...), prefix()); }
  TRtcRecord* GetRecord(Key... k) const { return rtc_detail::ReadRecord(obj(k...), prefix()); }
  TRtcFunctionInfo* GetFunctionInfo(Key... k) const { return rtc_detail::ReadFunctionInfo(obj(k...), prefix()); }
  TRtcDataSet* GetDataSet(Key... k) const { return rtc_detail::ReadDataSet(obj(k...), prefix()); }

  // Frees the stored object (a record keeps the name, an array drops a trailing position).
  void SetNull(Key... k) { self().SetObjectCopy(k..., nullptr); }
  void SetBoolean(Key... k, bool v) { WritableValue(k..., vt_Boolean).SetBoolean(v); }
  void SetInteger(Key... k, int32_t v) { WritableValue(k..., vt_Integer).SetInteger(v); }
  void SetLargeInt(Key... k, int64_t v) { WritableValue(k..., vt_LargeInt).SetLargeInt(v); }
  void SetFloat(Key... k, double v) { WritableValue(k..., vt_Float).SetFloat(v); }
  void SetCurrency(Key... k, RtcCurrency v) { WritableValue(k..., vt_Currency).SetCurrency(v); }
  void SetDateTime(Key... k, TDateTime v) { WritableValue(k..., vt_DateTime).SetDateTime(v); }
  void SetString(Key... k, std::string_view v) { WritableValue(k..., vt_String).SetString(v); }
  // Stores the 8-bit text encoded to UTF-8 as a text value.
  void SetText(Key... k, std::string_view v) { WritableValue(k..., vt_Text).SetText(v); }
  void SetWideString(Key... k, std::u16string_view v) { WritableValue(k..., vt_WideString).SetWideString(v); }
  void SetException(Key... k, std::string_view v) { WritableValue(k..., vt_Exception).SetException(v); }
  void SetVarName(Key... k, std::string_view v) { WritableValue(k..., vt_Variable).SetVarName(v); }
  // Copies the stream's content (the stream is not taken over).
  void SetByteStream(Key... k, TMemoryStream* v) { WritableValue(k..., vt_ByteStream).SetByteStream(v); }

  // Create-and-store: a new empty object, stored (and freed again when the
  // store fails); it stays owned by this container.
  TRtcArray* CreateArray(Key... k);
  TRtcRecord* CreateRecord(Key... k);
  TRtcDataSet* CreateDataSet(Key... k);
  TRtcFunctionInfo* CreateFunctionInfo(Key... k, std::string_view functionName);

  // The simple value of the given kind that a typed write goes to: a stored
  // one of that kind, the one a stored holder gives, or a new one stored here.
  TRtcSimpleValue& WritableValue(Key... k, TRtcValueKind kind);

 private:
  const Derived& self() const { return static_cast<const Derived&>(*this); }
  Derived& self() { return static_cast<Derived&>(*this); }
  TRtcValueObject* obj(Key... k) const { return self().GetObject(k...); }
  static const char* prefix() { return Derived::kReadPrefix; }
  template <class C>
  C* Create(std::unique_ptr<C> made, Key... k) {
    C* r = made.get();
    self().SetObject(k..., std::move(made));
    return r;
  }
};

// Abstract holder of at most one value object.
class TRtcAbsValue : public TRtcValueObject {
 public:
  // The store rules of a holder. asCopy false: takes over `owned` (moved from
  // only when it is stored); storing none hands the old object back.
  // asCopy true: stores a copy of `source`; storing none frees the old object.
  virtual std::unique_ptr<TRtcValueObject> StoreObject(std::unique_ptr<TRtcValueObject>& owned,
                                                       const TRtcValueObject* source, bool asCopy) = 0;
  virtual TRtcValueObject* GetObject() const = 0;
  virtual void Clear() = 0;
};

// A holder: at most one owned value object of any class. One thread at a time.
class TRtcValue final : public TRtcAbsValue, public TRtcTypedAccess<TRtcValue> {
 public:
  static constexpr const char* kReadPrefix = "Unable to convert ";

  TRtcValue() = default;
  ~TRtcValue() override;

  const char* ClassName() const noexcept override { return "TRtcValue"; }
  // The kind of the stored object, vt_Null when empty.
  TRtcValueKind GetType() const override;
  void CopyFrom(const TRtcValueObject& source) override;
  std::unique_ptr<TMemoryStream> DetachData() override;
  void from_Code(std::string_view text, int64_t& position) override;
  std::unique_ptr<TRtcValueObject> CopyOf() const override;
  void write_Code(TRtcHugeString& out) const override;

  std::unique_ptr<TRtcValueObject> StoreObject(std::unique_ptr<TRtcValueObject>& owned,
                                               const TRtcValueObject* source, bool asCopy) override;
  TRtcValueObject* GetObject() const override { return object_.get(); }
  void Clear() override { object_.reset(); }

  // Stores object (taking it over); none frees the stored object. Raises the
  // "allready assigned" message (and frees object) when a complex object is stored.
  void SetObject(std::unique_ptr<TRtcValueObject> object) { StoreObject(object, nullptr, false); }
  // Stores a copy of source; none frees the stored object.
  void SetObjectCopy(const TRtcValueObject* source) {
    std::unique_ptr<TRtcValueObject> none;
    StoreObject(none, source, true);
  }
  // Takes the stored object out, leaving the holder empty.
  std::unique_ptr<TRtcValueObject> TakeObject() {
    std::unique_ptr<TRtcValueObject> none;
    return StoreObject(none, nullptr, false);
  }
  bool IsNull() const noexcept { return !object_; }

 private:
  std::unique_ptr<TRtcValueObject> object_;
};

// Abstract container of named fields (records and data sets).
class TRtcAbsRecord : public TRtcValueObject, public TRtcTypedAccess<TRtcAbsRecord, std::string_view> {
 public:
  static constexpr const char* kReadPrefix = "Can not convert ";

  using TRtcValueObject::GetType;
  // The stored object of a field, or none.
  virtual TRtcValueObject* GetObject(std::string_view name) const = 0;
  // The store rules of the container (see TRtcAbsValue::StoreObject).
  virtual std::unique_ptr<TRtcValueObject> StoreObject(std::string_view name,
                                                       std::unique_ptr<TRtcValueObject>& owned,
                                                       const TRtcValueObject* source, bool asCopy) = 0;
  virtual void Clear() = 0;

  // Stores object under name, taking it over (freed when the store fails);
  // none frees the stored object.
  void SetObject(std::string_view name, std::unique_ptr<TRtcValueObject> object) {
    StoreObject(name, object, nullptr, false);
  }
  // Stores a copy of source under name; none frees the stored object.
  void SetObjectCopy(std::string_view name, const TRtcValueObject* source) {
    std::unique_ptr<TRtcValueObject> none;
    StoreObject(name, none, source, true);
  }
  // Takes the stored object out; the field stays, holding no object.
  std::unique_ptr<TRtcValueObject> TakeObject(std::string_view name) {
    std::unique_ptr<TRtcValueObject> none;
    return StoreObject(name, none, nullptr, false);
  }
  bool IsNull(std::string_view name) const { return GetObject(name) == nullptr; }
  // The kind of the stored object (a holder reports its content's), vt_Null when none.
  TRtcValueKind GetType(std::string_view name) const;
};

// Named fields in the order of first assignment; names compare without regard
// to ASCII letter case and keep their first spelling. One thread at a time.
class TRtcRecord : public TRtcAbsRecord {
  friend class TRtcXmlRpcFormat;

 public:
  TRtcRecord() = default;
  ~TRtcRecord() override;

  const char* ClassName() const noexcept override { return "TRtcRecord"; }
  TRtcValueKind GetType() const override { return vt_Record; }
  using TRtcAbsRecord::GetType;
  void CopyFrom(const TRtcValueObject& source) override;
  void from_Code(std::string_view text, int64_t& position) override;
  std::unique_ptr<TRtcValueObject> CopyOf() const override;
  void write_Code(TRtcHugeString& out) const override;

  TRtcValueObject* GetObject(std::string_view name) const override;
  std::unique_ptr<TRtcValueObject> StoreObject(std::string_view name, std::unique_ptr<TRtcValueObject>& owned,
                                               const TRtcValueObject* source, bool asCopy) override;
  void Clear() override;
  // A new empty object of this object's own class.
  virtual std::unique_ptr<TRtcRecord> NewRecord() const { return std::make_unique<TRtcRecord>(); }
  // Number of field entries, also those that hold no object.
  virtual int Count() const { return fields_.Count(); }

  // The name at a position, empty outside 0..FieldCount()-1.
  RtcString NameAt(int index) const;
  int FieldCount() const noexcept { return fields_.Count(); }
  // The object at a position (none outside the range).
  TRtcValueObject* ObjectAt(int index) const;

 protected:
  using FieldList = tRtcFieldList<std::unique_ptr<TRtcValueObject>>;
  // Reads "RE=COUNT;" and the fields into a new list, then takes it over.
  void ReadRecordCode(std::string_view text, int64_t& position);
  void WriteRecordCode(TRtcHugeString& out) const;
  void CopyFieldsFrom(const TRtcRecord& source);
  bool HasFields() const noexcept { return fields_.Count() > 0; }

 private:
  FieldList fields_;
};

// A function call: the record's fields are the parameters.
class TRtcFunctionInfo : public TRtcRecord {
 public:
  TRtcFunctionInfo() = default;
  explicit TRtcFunctionInfo(std::string_view name) : FunctionName(name) {}
  const char* ClassName() const noexcept override { return "TRtcFunctionInfo"; }
  TRtcValueKind GetType() const override { return vt_FunctionCall; }
  using TRtcAbsRecord::GetType;
  void CopyFrom(const TRtcValueObject& source) override;
  void from_Code(std::string_view text, int64_t& position) override;
  void write_Code(TRtcHugeString& out) const override;
  void Clear() override;
  std::unique_ptr<TRtcRecord> NewRecord() const override { return std::make_unique<TRtcFunctionInfo>(); }

  RtcString FunctionName;
};

// A record plus a second list of named child objects that are not values.
// A child is owned while it is in the list: replacing or removing it hands it
// back to the caller, Clear() frees every child. One thread at a time (the
// request's or the connection's).
class TRtcInfo : public TRtcRecord {
 public:
  TRtcInfo() = default;
  ~TRtcInfo() override;
  const char* ClassName() const noexcept override { return "TRtcInfo"; }
  void CopyFrom(const TRtcValueObject& source) override;
  void Clear() override;
  std::unique_ptr<TRtcRecord> NewRecord() const override { return std::make_unique<TRtcInfo>(); }
  // Fields plus children.
  int Count() const override { return TRtcRecord::Count() + children_.Count(); }

  // The child under name, or none.
  TRtcObject* GetChild(std::string_view name);
  // Adds or replaces the child under name (none removes it); returns the child
  // that was there, which this object no longer owns.
  std::unique_ptr<TRtcObject> SetChild(std::string_view name, std::unique_ptr<TRtcObject> child);
  int ChildCount() const noexcept { return children_.Count(); }

 private:
  tStrObjList<std::unique_ptr<TRtcObject>> children_;
};

// The information a network connection keeps about its server session.
// Filled by the network transport on its connection's thread.
class TRtcSession final : public TRtcInfo {
 public:
  const char* ClassName() const noexcept override { return "TRtcSession"; }
  const RtcString& ID() const noexcept { return id_; }
  // The connection's text recorded when the identifier was set (its peer address).
  const RtcString& PeerAddr() const noexcept { return peer_; }
  // When the identifier was set (local time, day count); 0 before.
  TDateTime Created() const noexcept { return created_; }
  // Sets the identifier and records the connection's text and the time.
  void SetID(std::string_view id, std::string_view connectionText);
  std::unique_ptr<TRtcRecord> NewRecord() const override { return std::make_unique<TRtcSession>(); }

 private:
  RtcString id_;
  RtcString peer_;
  TDateTime created_ = 0;
};

// Column definition of a data set.
struct TRtcFieldDef {
  TRtcFieldTypes type = ft_Unknown;
  int32_t size = 0;
  bool required = false;
};

// Abstract indexed container.
class TRtcAbsArray : public TRtcValueObject, public TRtcTypedAccess<TRtcAbsArray, int> {
 public:
  static constexpr const char* kReadPrefix = "Can not convert ";

  using TRtcValueObject::GetType;
  // The element at index, none outside 0..Count()-1.
  virtual TRtcValueObject* GetObject(int index) const = 0;
  virtual std::unique_ptr<TRtcValueObject> StoreObject(int index, std::unique_ptr<TRtcValueObject>& owned,
                                                       const TRtcValueObject* source, bool asCopy) = 0;
  virtual void Clear() = 0;

  void SetObject(int index, std::unique_ptr<TRtcValueObject> object) { StoreObject(index, object, nullptr, false); }
  void SetObjectCopy(int index, const TRtcValueObject* source) {
    std::unique_ptr<TRtcValueObject> none;
    StoreObject(index, none, source, true);
  }
  std::unique_ptr<TRtcValueObject> TakeObject(int index) {
    std::unique_ptr<TRtcValueObject> none;
    return StoreObject(index, none, nullptr, false);
  }
  bool IsNull(int index) const { return GetObject(index) == nullptr; }
  TRtcValueKind GetType(int index) const;
};

// Elements indexed from 0; a position may hold no object. One thread at a time.
class TRtcArray final : public TRtcAbsArray {
  friend class TRtcXmlRpcFormat;

 public:
  TRtcArray() = default;
  ~TRtcArray() override;
  const char* ClassName() const noexcept override { return "TRtcArray"; }
  TRtcValueKind GetType() const override { return vt_Array; }
  using TRtcAbsArray::GetType;
  void CopyFrom(const TRtcValueObject& source) override;
  void from_Code(std::string_view text, int64_t& position) override;
  std::unique_ptr<TRtcValueObject> CopyOf() const override;
  void write_Code(TRtcHugeString& out) const override;

  TRtcValueObject* GetObject(int index) const override;
  std::unique_ptr<TRtcValueObject> StoreObject(int index, std::unique_ptr<TRtcValueObject>& owned,
                                               const TRtcValueObject* source, bool asCopy) override;
  void Clear() override { items_.clear(); }
  std::unique_ptr<TRtcArray> NewArray() const { return std::make_unique<TRtcArray>(); }
  int Count() const noexcept { return static_cast<int>(items_.size()); }

  // The code text of the element, «X=;» for a position without object.
  RtcString ElementCode(int index) const;

 private:
  std::vector<std::unique_ptr<TRtcValueObject>> items_;
};

// A table: typed columns, rows (arrays indexed by column) and a current row.
// Field access by name acts on the current row. One thread at a time.
class TRtcDataSet final : public TRtcAbsRecord {
  friend class TRtcXmlRpcFormat;

 public:
  TRtcDataSet() = default;
  ~TRtcDataSet() override;
  const char* ClassName() const noexcept override { return "TRtcDataSet"; }
  TRtcValueKind GetType() const override { return vt_DataSet; }
  using TRtcAbsRecord::GetType;
  void CopyFrom(const TRtcValueObject& source) override;
  void from_Code(std::string_view text, int64_t& position) override;
  std::unique_ptr<TRtcValueObject> CopyOf() const override;
  void write_Code(TRtcHugeString& out) const override;

  TRtcValueObject* GetObject(std::string_view name) const override;
  std::unique_ptr<TRtcValueObject> StoreObject(std::string_view name, std::unique_ptr<TRtcValueObject>& owned,
                                               const TRtcValueObject* source, bool asCopy) override;
  // Frees columns and rows; Row stays.
  void Clear() override;
  std::unique_ptr<TRtcDataSet> NewDataSet() const { return std::make_unique<TRtcDataSet>(); }

  int FieldCount() const noexcept { return fields_.Count(); }
  RtcString FieldNameAt(int index) const;
  TRtcFieldTypes GetFieldType(std::string_view name) const;
  void SetFieldType(std::string_view name, TRtcFieldTypes type);
  int32_t GetFieldSize(std::string_view name) const;
  void SetFieldSize(std::string_view name, int32_t size);
  bool GetFieldRequired(std::string_view name) const;
  void SetFieldRequired(std::string_view name, bool required);

  int RowCount() const noexcept { return static_cast<int>(rows_.size()); }
  int Row() const noexcept { return row_; }
  // Any value from -1 up; below raises "Can not move to a Row beyond BOF, index out of bounds.".
  void SetRow(int row);
  void First() { row_ = 0; }
  void Next() {
    if (row_ < RowCount()) ++row_;
  }
  bool Eof() const noexcept { return rows_.empty() || row_ >= RowCount(); }
  // Inserts an empty row at Row (raised to 0 first); past the end, empty rows
  // are added until Row exists.
  void Insert();
  void Append() {
    row_ = RowCount();
    Insert();
  }
  // The row array at a position, none for an empty row or outside the range.
  const TRtcArray* RowAt(int index) const;

 private:
  int ColumnOf(std::string_view name, bool add, const char* emptyNameMessage);
  using FieldList = tRtcFastStrObjList<TRtcFieldDef>;
  FieldList fields_;
  std::vector<std::unique_ptr<TRtcArray>> rows_;
  int row_ = 0;
};

// ---- Code format -----------------------------------------------------------

// Reads the value at position: a new object of the class its specifier names,
// or none for the null value. Raises Exception on bad text.
std::unique_ptr<TRtcValueObject> ReadObjectCode(std::string_view text, int64_t& position);
// A new holder whose content is read at position; on failure position is put
// back and the error passes on.
std::unique_ptr<TRtcValue> ValueFromCodeAt(std::string_view text, int64_t& position);
// Read one value, record or data set from the whole text; text left over
// raises "String contains more data than expected.".
std::unique_ptr<TRtcValue> ValueFromCode(std::string_view text);
std::unique_ptr<TRtcRecord> RecordFromCode(std::string_view text);
std::unique_ptr<TRtcDataSet> DataSetFromCode(std::string_view text);

// Deepest nesting of containers the reader accepts; deeper text raises
// "Nesting of values too deep." instead of exhausting the stack.
inline constexpr int kMaxCodeDepth = 200;

// The most rows a data set read from code text may declare in this thread (0: no limit).
// More raise «Data set of N rows, at most M.» as soon as the count is read, before any row,
// so a reader of outside input spends nothing on them. In force while the object lives.
class TRtcCodeRowLimit {
 public:
  explicit TRtcCodeRowLimit(int64_t rows) noexcept;
  ~TRtcCodeRowLimit();
  TRtcCodeRowLimit(const TRtcCodeRowLimit&) = delete;
  TRtcCodeRowLimit& operator=(const TRtcCodeRowLimit&) = delete;
  static int64_t Current() noexcept;

 private:
  int64_t saved_;
};

// Number and date texts of the code format: "." as decimal separator, no
// thousands separators, independent of the locale.
RtcString RtcFloatToStr(double value);
RtcString RtcCurrToStr(RtcCurrency value);
// Raises EConvertError for a day count outside the years 1..9999.
RtcString RtcDateTimeToStr(TDateTime value);
// Parsers: empty text gives 0; anything else that is not a number raises EConvertError.
int32_t RtcStrToInt(std::string_view text);
int64_t RtcStrToInt64(std::string_view text);
double RtcStrToFloat(std::string_view text);
RtcCurrency RtcStrToCurr(std::string_view text);
TDateTime RtcStrToDateTime(std::string_view text);
// The day count of a calendar date and time; raises EConvertError when invalid.
TDateTime EncodeRtcDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                            int millisecond = 0);
// The local time now as a day count.
TDateTime RtcNow();

// ---- XML-RPC format ----------------------------------------------------------

// A new holder filled by read_XMLRPC at position: a value, a method call or a
// method response. On failure the holder is freed, position is put back and
// the error passes on. Text after the element is left unread.
std::unique_ptr<TRtcValue> ValueFromXMLRPC(std::string_view text, int64_t& position);
// The same from position 0.
std::unique_ptr<TRtcValue> ValueFromXMLRPC(std::string_view text);
// Appends the methodResponse document that answers a call with result: the XML
// declaration, then result as the single parameter, or an exception value as the fault.
void WriteXMLRPCResponse(TRtcHugeString& out, const TRtcValueObject& result);

// ISO date texts of XML-RPC: «20240305T07:08:09» (milliseconds dropped), and
// the tolerant reader (8-digit or year-month-day dates, time-only texts,
// optional milliseconds, anything after "+" ignored). Both raise EConvertError.
RtcString RtcDateTimeToISO(TDateTime value);
TDateTime RtcISOToDateTime(std::string_view text);

// ---- Template members ------------------------------------------------------

template <class Derived, class... Key>
TRtcSimpleValue& TRtcTypedAccess<Derived, Key...>::WritableValue(Key... k, TRtcValueKind kind) {
  TRtcValueObject* stored = obj(k...);
  if (auto* holder = dynamic_cast<TRtcValue*>(stored)) return holder->WritableValue(kind);
  if (TRtcSimpleValue* same = rtc_detail::SameKind(stored, kind)) return *same;
  std::unique_ptr<TRtcValueObject> made = ObjectFromType(kind);
  auto& r = static_cast<TRtcSimpleValue&>(*made);
  self().SetObject(k..., std::move(made));
  return r;
}

template <class Derived, class... Key>
TRtcArray* TRtcTypedAccess<Derived, Key...>::CreateArray(Key... k) {
  return Create(std::make_unique<TRtcArray>(), k...);
}
template <class Derived, class... Key>
TRtcRecord* TRtcTypedAccess<Derived, Key...>::CreateRecord(Key... k) {
  return Create(std::make_unique<TRtcRecord>(), k...);
}
template <class Derived, class... Key>
TRtcDataSet* TRtcTypedAccess<Derived, Key...>::CreateDataSet(Key... k) {
  return Create(std::make_unique<TRtcDataSet>(), k...);
}
template <class Derived, class... Key>
TRtcFunctionInfo* TRtcTypedAccess<Derived, Key...>::CreateFunctionInfo(Key... k, std::string_view functionName) {
  return Create(std::make_unique<TRtcFunctionInfo>(functionName), k...);
}

}  // namespace zorvex
