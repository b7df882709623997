/*
 * Converts text between code page 1250, UTF-16 and UTF-8, encodes and decodes Base64, and reads,
 * writes, searches and deletes regular files. Widening looks each high byte up in kHigh1250, and
 * narrowing uses a 64K-entry reverse table built on first use; TextToUtf8 and Utf8ToText chain the
 * two steps through UTF-16. Every file routine opens its own handle through OpenFile, which
 * rejects anything but a regular file and takes a nonblocking flock lock, and the handle closes on
 * return, so no descriptor or lock outlives a call. The cached program file name is the only state
 * shared between calls, and a mutex guards it.
 */
#include "rtcConv.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <utility>

namespace zorvex {
namespace {

// Code page 1250, bytes 0x80..0xFF. Undefined bytes (0x81, 0x83, 0x88, 0x90,
// 0x98) keep their own number, as the platform's converter does.
constexpr std::array<char16_t, 128> kHigh1250 = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x0160,
    0x2039, 0x015A, 0x0164, 0x017D, 0x0179, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0,
    0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6,
    0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1,
    0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A,
    0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2,
    0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED,
    0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159,
    0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};

// The reverse table, built once: UTF-16 unit -> byte, 0 where there is none.
struct Reverse1250 {
  // Indexed directly by a UTF-16 unit; a 0 entry means the unit has no byte, except for unit 0
  // itself.
  std::array<unsigned char, 0x10000> byte{};
  constexpr Reverse1250() {
    for (int i = 0; i < 0x80; ++i) byte[i] = static_cast<unsigned char>(i);
    // Every kHigh1250 value is 0x80 or above, so this loop never overwrites an ASCII entry written
    // by the first loop.
    for (int i = 0; i < 0x80; ++i) byte[kHigh1250[i]] = static_cast<unsigned char>(0x80 + i);
  }
};
// A function-local static is built on the first call in a thread-safe way, so the 64 KiB table
// costs nothing until something is narrowed.
const Reverse1250& Reverse() {
  static const Reverse1250 table;
  return table;
}

}  // namespace

RtcWideString AnsiToWide(std::string_view text) {
  RtcWideString r(text.size(), u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Example: byte 0x8A is kHigh1250[0x0A], which is 0x0160; bytes below 0x80 pass through
    // unchanged.
    r[i] = b < 0x80 ? char16_t(b) : kHigh1250[b - 0x80];
  }
  return r;
}

RtcString WideToAnsi(std::u16string_view text) {
  const Reverse1250& rev = Reverse();
  RtcString r(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const unsigned char b = rev.byte[c];
    // Only unit 0 legitimately maps to byte 0, so any other unit whose entry is 0 has no code page
    // 1250 byte and becomes '?'.
    r[i] = (b != 0 || c == 0) ? static_cast<char>(b) : '?';
  }
  return r;
}

RtcString WideToUtf8(std::u16string_view text) {
  RtcString r;
  // Only a capacity guess: text with many units at or above 0x800 still grows the string past it.
  r.reserve(text.size() * 3 / 2 + 1);
  for (const char16_t c : text) {
    if (c < 0x80) {
      r.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      r.push_back(static_cast<char>(0xC0 | (c >> 6)));
      r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      r.push_back(static_cast<char>(0xE0 | (c >> 12)));
      r.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return r;
}

RtcWideString Utf8ToWide(std::string_view text) {
  RtcWideString r;
  r.reserve(text.size());
  const size_t n = text.size();
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  auto continuation = [&](size_t i) { return i < n && (byte(i) & 0xC0) == 0x80; };
  for (size_t i = 0; i < n;) {
    const unsigned char c = byte(i);
    if (c < 0x80 || c < 0xC0) {
      // ASCII; a stray continuation byte is kept as the unit of its number.
      r.push_back(c);
      i += 1;
    } else if (c < 0xE0) {
      // A truncated sequence or a missing continuation byte discards everything decoded so far,
      // not just this character.
      if (!continuation(i + 1)) return {};
      r.push_back(static_cast<char16_t>(((c & 0x1F) << 6) | (byte(i + 1) & 0x3F)));
      i += 2;
    } else if (c < 0xF0) {
      if (!continuation(i + 1) || !continuation(i + 2)) return {};
      r.push_back(static_cast<char16_t>(((c & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) |
                                        (byte(i + 2) & 0x3F)));
      i += 3;
    } else {
      // Lead bytes 0xF8..0xFF also land here and are read as four-byte sequences.
      if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3)) return {};
      const uint32_t cp = ((c & 0x07u) << 18) | ((byte(i + 1) & 0x3Fu) << 12) |
                          ((byte(i + 2) & 0x3Fu) << 6) | (byte(i + 3) & 0x3Fu);
      // Values below 0x10000 (overlong forms) and above 0x10FFFF yield U+FFFD, but all four bytes
      // are still consumed.
      if (cp >= 0x10000 && cp <= 0x10FFFF) {
        // Example: F0 9F 98 80 gives cp 0x1F600; 0xF600 >> 10 is 0x3D, so the pair is D83D DE00.
        r.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        r.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        r.push_back(u'\uFFFD');
      }
      i += 4;
    }
  }
  return r;
}

RtcString TextToUtf8(std::string_view text) { return WideToUtf8(AnsiToWide(text)); }

RtcString Utf8ToText(std::string_view text) { return WideToAnsi(Utf8ToWide(text)); }

// ---------------------------------------------------------------------------
// Base64

namespace {

constexpr char kBase64Digits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kBase64Line = 76;  // characters per line: 19 groups of 57 bytes

// Value of each byte in the alphabet, -1 for every other byte.
struct Base64Values {
  std::array<signed char, 256> value{};
  constexpr Base64Values() {
    for (auto& v : value) v = -1;
    for (int i = 0; i < 64; ++i)
      value[static_cast<unsigned char>(kBase64Digits[i])] = static_cast<signed char>(i);
  }
};
// Because the table is constexpr, it is built at compile time and needs no lazy initialization.
constexpr Base64Values kBase64Values;

}  // namespace

RtcString Base64Encode(std::string_view bytes) {
  const size_t n = bytes.size();
  if (n == 0) return {};
  // Example: 4 bytes give (4+2)/3*4 = 8 characters, the last group padded "==".
  const size_t chars = (n + 2) / 3 * 4;
  RtcString r;
  // One "\r\n" per 57 input bytes after the first 57: for n = 58 that reserves one break, for n =
  // 57 none.
  r.reserve(chars + 2 * ((n - 1) / 57));
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  size_t line = 0;
  for (size_t i = 0; i < n; i += 3) {
    if (line == kBase64Line) {  // a line break only when more text follows
      r += "\r\n";
      line = 0;
    }
    const uint32_t b0 = byte(i);
    const uint32_t b1 = i + 1 < n ? byte(i + 1) : 0;
    const uint32_t b2 = i + 2 < n ? byte(i + 2) : 0;
    // A short final group is zero-filled, so its unused low bits produce '=' below, not digits.
    const uint32_t group = (b0 << 16) | (b1 << 8) | b2;
    r.push_back(kBase64Digits[(group >> 18) & 63]);
    r.push_back(kBase64Digits[(group >> 12) & 63]);
    // Example: "Ma" gives group 0x4D6100 and the digits 19, 22, 4, which become "TWE=".
    r.push_back(i + 1 < n ? kBase64Digits[(group >> 6) & 63] : '=');
    r.push_back(i + 2 < n ? kBase64Digits[group & 63] : '=');
    line += 4;
  }
  return r;
}

RtcString Base64Decode(std::string_view text) {
  RtcString r;
  r.reserve(text.size() / 4 * 3 + 2);
  uint32_t group = 0;
  int have = 0;
  for (const char c : text) {
    const int v = kBase64Values.value[static_cast<unsigned char>(c)];
    // '=' is not in the alphabet, so padding is skipped like any other foreign character.
    if (v < 0) continue;
    group = (group << 6) | static_cast<uint32_t>(v);
    // group is reset after every four digits, so it never holds more than 24 bits.
    if (++have == 4) {
      r.push_back(static_cast<char>(group >> 16));
      r.push_back(static_cast<char>(group >> 8));
      r.push_back(static_cast<char>(group));
      group = 0;
      have = 0;
    }
  }
  if (have == 3) {  // 18 bits: two whole bytes
    // Example: the leftover "TWE" gives group 79236; shifted right by 10 that is 'M', and its low
    // byte after shifting by 2 is 'a'.
    r.push_back(static_cast<char>(group >> 10));
    r.push_back(static_cast<char>(group >> 2));
  } else if (have == 2) {  // 12 bits: one whole byte
    r.push_back(static_cast<char>(group >> 4));
  }
  return r;
}

// ---------------------------------------------------------------------------
// Files

namespace {

constexpr int64_t kDefaultFindChunk = 64 * 1024;

// An open file descriptor, closed (which also drops its lock) on destruction.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  // Moving leaves the source at -1, so only one handle ever closes the descriptor; OpenFile relies
  // on this to return handles by value.
  FileHandle(FileHandle&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  FileHandle& operator=(FileHandle&&) = delete;
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Opens a regular file and takes the lock its access mode asks for. flags
// holds the open flags beyond O_CLOEXEC; O_NONBLOCK keeps a named pipe from
// blocking the open before it is refused as not a regular file.
FileHandle OpenFile(const RtcString& name, int flags, int access, bool writing) {
  if (name.empty()) return FileHandle();
  // Mode 0666 applies only when O_CREAT is in flags, and the process umask narrows it further.
  FileHandle f(::open(name.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666));
  if (!f.ok()) return f;
  struct stat st {};
  // A folder, device or pipe returns an empty handle; the temporary f closes the descriptor on the
  // way out.
  if (::fstat(f.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return FileHandle();
  // A writer asking for kAccessDenyWrite takes an exclusive lock, so two such writers cannot both
  // hold the file.
  int lock = 0;
  if (access == kAccessExclusive || (access == kAccessDenyWrite && writing))
    lock = LOCK_EX;
  else if (access == kAccessDenyWrite)
    lock = LOCK_SH;
  if (lock != 0) {
    int rc;
    // LOCK_NB makes a contended lock fail at once, which counts as the file not opening; only an
    // interrupted call is retried.
    do rc = ::flock(f.fd(), lock | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return FileHandle();
  }
  return f;
}

FileHandle OpenForReading(const RtcString& name, int access) {
  return OpenFile(name, O_RDONLY, access, false);
}

int64_t SizeOf(const FileHandle& f) {
  struct stat st {};
  return ::fstat(f.fd(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Reads up to count bytes at offset into dest; returns the number read
// (fewer at the end of the file or on an error).
size_t ReadAt(const FileHandle& f, char* dest, size_t count, int64_t offset) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(f.fd(), dest + done, count - done,
                              static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// The region [start, end) of a file of fileSize bytes that offset and size
// select; false when offset lies past the end.
bool Region(int64_t fileSize, int64_t size, int64_t offset, int64_t& start, int64_t& end) {
  // Example: with fileSize 100, offset 90 and size -1 the region is [90, 100); offset 120 returns
  // false, and offset 100 gives an empty region.
  start = offset < 0 ? 0 : offset;
  if (start > fileSize) return false;
  // Comparing size with fileSize - start rather than computing start + size first keeps a huge
  // size from overflowing.
  end = (size < 0 || size > fileSize - start) ? fileSize : start + size;
  return true;
}

}  // namespace

bool FileIsReadable(const RtcString& name) { return OpenForReading(name, kAccessShared).ok(); }

int64_t FileByteSize(const RtcString& name) {
  const FileHandle f = OpenForReading(name, kAccessShared);
  return f.ok() ? SizeOf(f) : -1;
}

RtcString LoadFilePart(const RtcString& name, int access, int64_t size, int64_t offset) {
  const FileHandle f = OpenForReading(name, access);
  if (!f.ok()) return {};
  int64_t start, end;
  // end <= start covers an offset exactly at the end of the file, which returns empty instead of a
  // zero-length read.
  if (!Region(SizeOf(f), size, offset, start, end) || end <= start) return {};
  RtcString r(static_cast<size_t>(end - start), '\0');
  r.resize(ReadAt(f, r.data(), r.size(), start));  // the file may have shrunk meanwhile
  return r;
}

RtcString LoadFileText(const RtcString& name, int access) {
  return LoadFilePart(name, access, -1, 0);
}

int64_t FindInFile(const RtcString& name, std::string_view pattern, int64_t chunk, int access,
                   int64_t size, int64_t offset) {
  if (pattern.empty()) return -1;
  const FileHandle f = OpenForReading(name, access);
  if (!f.ok()) return -1;
  int64_t start, end;
  if (!Region(SizeOf(f), size, offset, start, end)) return -1;
  const auto m = static_cast<int64_t>(pattern.size());
  // A region shorter than the pattern cannot hold it, and this check also keeps chunk at 1 or more
  // after the clamp below.
  if (end - start < m) return -1;
  if (chunk < 1) chunk = kDefaultFindChunk;
  chunk = std::min(chunk, end - start);
  // buf holds the last m-1 bytes already searched followed by the next chunk;
  // bufStart is the file position of buf[0].
  RtcString buf;
  buf.reserve(static_cast<size_t>(chunk + m - 1));
  int64_t bufStart = start;
  int64_t next = start;
  // The searcher is built once and reused for every refill of buf.
  const std::boyer_moore_horspool_searcher searcher(pattern.begin(), pattern.end());
  while (next < end) {
    const size_t want = static_cast<size_t>(std::min(chunk, end - next));
    const size_t had = buf.size();
    buf.resize(had + want);
    const size_t got = ReadAt(f, buf.data() + had, want, next);
    buf.resize(had + got);
    if (got == 0) break;
    next += static_cast<int64_t>(got);
    const auto hit = std::search(buf.begin(), buf.end(), searcher);
    if (hit != buf.end()) return bufStart + (hit - buf.begin());
    // Example: with m = 4 and chunk = 10, the first pass searches 10 bytes, keeps the last 3 and
    // advances bufStart by 7, so a match straddling the two reads is still found.
    const size_t keep = std::min(buf.size(), static_cast<size_t>(m - 1));
    bufStart += static_cast<int64_t>(buf.size() - keep);
    buf.erase(0, buf.size() - keep);
  }
  return -1;
}

bool SaveFileText(const RtcString& name, std::string_view text, int access, int64_t offset) {
  if (text.empty()) return false;
  // O_CREAT without O_TRUNC: a missing file is created, an existing one keeps
  // what lies outside the written range. O_APPEND makes appends whole even
  // when another writer appends at the same time.
  const int flags = O_RDWR | O_CREAT | (offset < 0 ? O_APPEND : 0);
  // writing is true, so kAccessDenyWrite takes an exclusive lock here rather than a shared one.
  const FileHandle f = OpenFile(name, flags, access, true);
  if (!f.ok()) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n =
        offset < 0 ? ::write(f.fd(), text.data() + done, text.size() - done)
                   : ::pwrite(f.fd(), text.data() + done, text.size() - done,
                              static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure; bytes already written stay in the file.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ReplaceFileText(const RtcString& name, std::string_view text, int access) {
  // The result is ignored: a missing file is simply created, and if the delete fails, the text is
  // written at offset 0 over the old file without truncating it.
  RemoveFile(name);
  return SaveFileText(name, text, access, 0);
}

bool RemoveFile(const RtcString& name) {
  // The check opens the file with kAccessShared, which takes no lock, so another opener's lock
  // does not stop the delete.
  if (!FileIsReadable(name)) return false;
  return ::unlink(name.c_str()) == 0;
}

// ---------------------------------------------------------------------------
// Program file name and temporary files

namespace {

struct ProgramName {
  std::mutex lock;
  bool known = false;
  RtcString name;
};
ProgramName& Program() {
  static ProgramName p;
  return p;
}

RtcString ReadOwnExecutable() {
  std::array<char, 4096> buf{};
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink does not append a terminator; a result that fills the whole buffer may be cut short,
  // so it is rejected.
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return {};
  return RtcString(buf.data(), static_cast<size_t>(n));
}

}  // namespace

RtcString ProgramFileName() {
  ProgramName& p = Program();
  std::lock_guard<std::mutex> g(p.lock);
  // A failed read still sets known, so the empty name is cached and /proc is not read again.
  if (!p.known) {
    p.name = ReadOwnExecutable();
    p.known = true;
  }
  return p.name;
}

void SetProgramFileName(RtcString name) {
  ProgramName& p = Program();
  std::lock_guard<std::mutex> g(p.lock);
  p.name = std::move(name);
  // Setting known means a later ProgramFileName returns this name and never reads /proc/self/exe.
  p.known = true;
}

RtcString TempFolderPath() {
  const char* dir = std::getenv("TMPDIR");
  RtcString r = (dir && *dir) ? RtcString(dir) : RtcString("/tmp");
  // r is never empty here, since an empty TMPDIR falls back to "/tmp", so back() is safe.
  if (r.back() != '/') r.push_back('/');
  return r;
}

namespace {

RtcString UserFolder(const char* xdgName, const char* underHome) {
  // Only an absolute XDG value is used; HOME is accepted whenever it is not empty.
  if (const char* xdg = std::getenv(xdgName); xdg && xdg[0] == '/') return RtcString(xdg) + "/zorvex";
  if (const char* home = std::getenv("HOME"); home && *home) return RtcString(home) + underHome + "/zorvex";
  return {};
}

}  // namespace

RtcString UserConfigFolder() { return UserFolder("XDG_CONFIG_HOME", "/.config"); }
RtcString UserStateFolder() { return UserFolder("XDG_STATE_HOME", "/.local/state"); }

bool ForceFolders(const RtcString& folder) {
  if (folder.empty()) return false;
  struct stat st {};
  // An existing non-folder at the path fails here rather than being replaced.
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const size_t slash = folder.find_last_of('/');
  // slash > 0 stops the recursion at the root: the parent of "/a" is not created.
  if (slash != RtcString::npos && slash > 0 && !ForceFolders(folder.substr(0, slash))) return false;
  // EEXIST is tolerated because another process may create the folder between the stat and the
  // mkdir; the final stat decides.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool FolderWritable(const RtcString& folder) {
  struct stat st {};
  // X_OK is required along with W_OK, because creating an entry in a folder needs search
  // permission as well as write permission.
  return !folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(folder.c_str(), W_OK | X_OK) == 0;
}

RtcString NewTempFile() {
  RtcString name = TempFolderPath() + "RTCXXXXXX";
  // mkstemp rewrites the XXXXXX in place inside name and creates the file exclusively, so the
  // returned name was unused.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return {};
  ::close(fd);
  return name;
}

}  // namespace zorvex
