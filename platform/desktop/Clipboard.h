// Clipboard: the system clipboard as the desktop module sees it, a list of blocks of
// bytes, each under a format number and, for registered formats, a name.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "rtcTypes.h"

namespace zorvex {

// The numbered formats with a meaning of their own; registered (named) formats get
// numbers from kFirstRegisteredFormat on.
enum TClipboardFormat : uint32_t {
  cfText = 1,          // 8-bit text in code page 1250, CR LF line ends, ended by a 0 byte
  cfBitmap = 2,        // a bitmap handle: never carries bytes
  cfOemText = 7,       // 8-bit text in the OEM code page
  cfDib = 8,           // a packed device-independent bitmap
  cfUnicodeText = 13,  // UTF-16 little-endian text, CR LF line ends, ended by a 0 unit
  cfLocale = 16,       // the locale of the text
  cfDibV5 = 17,        // a packed bitmap with the version 5 header
  kFirstRegisteredFormat = 0xC000,
};

struct TClipboardBlock {
  uint32_t Format = 0;
  RtcString Name;  // the registered name; empty for a numbered format
  RtcString Data;
  friend bool operator==(const TClipboardBlock&, const TClipboardBlock&) = default;
};

// Threads: any thread; an implementation bound to a toolkit runs the work in the thread
// the toolkit requires and waits for it. Callers must not hold a lock that thread may
// wait for.
class TClipboard {
 public:
  virtual ~TClipboard() = default;
  // The blocks on the clipboard, in the platform's order; blocks without bytes are left
  // out.
  virtual std::vector<TClipboardBlock> Read() = 0;
  // Empties the clipboard, then puts blocks on it; a block with a name goes under that
  // registered format (registered first when new), else under its number. An empty list
  // only empties the clipboard.
  virtual void Write(const std::vector<TClipboardBlock>& blocks) = 0;
  // onChange runs (in a thread of the clipboard's, which it must not call back into) each
  // time another program puts something on the clipboard; never for this object's own
  // Write. A clipboard that cannot tell never runs it. Set before changes matter.
  virtual void SetOnChange(std::function<void()> /*onChange*/) {}
};

// A clipboard of this process only: what was written is read back as written (named
// formats get registered numbers). The stand-in for tests, which reads back what the
// code under test did, and the clipboard of programs without a desktop session.
class TMemoryClipboard final : public TClipboard {
 public:
  std::vector<TClipboardBlock> Read() override;
  void Write(const std::vector<TClipboardBlock>& blocks) override;

  // What tests look at: the number of calls and the blocks held now.
  int Reads = 0, Writes = 0;
  std::vector<TClipboardBlock> Blocks;

 private:
  std::vector<RtcString> FRegistered;
};

}  // namespace zorvex
