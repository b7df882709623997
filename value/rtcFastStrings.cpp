/*
 * Supplies ASCII-only case and blank helpers and the TRtcHugeString methods. CompareNoCase orders
 * names for the name trees, and SameTextAscii tests equality without upper-casing. TRtcHugeString
 * keeps its pieces in entries_ in append order: short ones share the block at block_, long ones
 * get their own entry. ResultText copies them out in that order.
 */
#include "rtcFastStrings.h"

#include <cstring>

namespace zorvex {

RtcString UpperCaseAscii(std::string_view s) {
  RtcString r(s);
  for (char& c : r) c = AsciiUpper(c);
  return r;
}

RtcString Trimmed(std::string_view s) {
  // Every byte up to ' ' counts as blank, control characters included; bytes 0x80 and above are
  // kept.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return RtcString(s.substr(b, e - b));
}

RtcWideString Trimmed(std::u16string_view s) {
  while (!s.empty() && s.front() <= u' ') s.remove_prefix(1);
  while (!s.empty() && s.back() <= u' ') s.remove_suffix(1);
  return RtcWideString(s);
}

int CompareNoCase(std::string_view a, std::string_view b) noexcept {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(AsciiUpper(a[i]));
    const auto y = static_cast<unsigned char>(AsciiUpper(b[i]));
    // Bytes compare as unsigned, so bytes 0x80 and above sort after ASCII.
    if (x != y) return x < y ? -1 : 1;
  }
  // When one name is a prefix of the other, the shorter one sorts first.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameTextAscii(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    // Bytes that differ are equal only as the two cases of one ASCII letter.
    const unsigned mala = x | 0x20u;
    // Example: 'A' (0x41) and 'a' (0x61) differ only in 0x20 and pass, but '@' and '`' fail
    // because 0x60 is below 'a'.
    if ((x ^ y) != 0x20u || mala < 'a' || mala > 'z') return false;
  }
  return true;
}

void TRtcHugeString::Append(std::string_view text) {
  if (text.empty()) return;
  if (text.size() >= kSmallPiece) {
    entries_.emplace_back(text);
    block_ = npos;  // later small pieces must follow this piece, not precede it
  } else {
    // Example: a block holding 200 bytes cannot take a 100-byte piece, since 300 exceeds 290, so a
    // new block is started.
    if (block_ == npos || entries_[block_].size() + text.size() > kBlockSize) {
      entries_.emplace_back().reserve(kBlockSize);
      block_ = entries_.size() - 1;
    }
    entries_[block_].append(text);
  }
  size_ += static_cast<int64_t>(text.size());
}

void TRtcHugeString::Append(std::string&& text) {
  if (text.size() < kSmallPiece) {
    Append(std::string_view(text));
    return;
  }
  // size_ is updated before the move, because text is empty afterwards.
  size_ += static_cast<int64_t>(text.size());
  entries_.push_back(std::move(text));
  block_ = npos;
}

std::string TRtcHugeString::ResultText() const {
  if (entries_.empty()) return {};
  // A single entry is returned as a copy without the size checks.
  if (entries_.size() == 1) return entries_.front();
  std::string r(static_cast<size_t>(size_), '\0');
  size_t at = 0;
  for (const std::string& e : entries_) {
    if (at + e.size() > r.size()) throw Exception("Internal Huge String error.");
    std::memcpy(r.data() + at, e.data(), e.size());
    at += e.size();
  }
  if (at != r.size()) throw Exception("Internal Huge String error.");
  return r;
}

void TRtcHugeString::Clear() {
  entries_.clear();
  block_ = npos;
  size_ = 0;
}

}  // namespace zorvex
