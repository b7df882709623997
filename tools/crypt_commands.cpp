// zorvex-tool crypt encrypt|decrypt: one TRtcCrypt over standard input.
#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "ToolCommand.h"
#include "rtcCrypt.h"

namespace zorvex::tool {

namespace {

// Value of one hex digit in either case, or -1 for any other character, which KeyFromHex rejects.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The key is never echoed in a message: it may be a real secret.
std::string KeyFromHex(const std::string& hex) {
  // An empty string passes this check and yields an empty key.
  if (hex.size() % 2 != 0) throw ToolError("crypt: --key-hex needs an even number of hex digits");
  std::string key;
  key.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) throw ToolError("crypt: --key-hex may hold only the hex digits 0-9, a-f and A-F");
    // Example: "a7" gives 10*16+7 = 167, one byte.
    key.push_back(static_cast<char>(hi * 16 + lo));
  }
  return key;
}

// Parses "1,16,3" into {1, 16, 3}. An empty list, an empty item such as "1,,3" or a trailing
// comma, a sign, or anything after the digits throws.
std::vector<size_t> ChunkSizes(const std::string& list) {
  const ToolError bad("crypt: --chunks must be decimal sizes separated by commas, e.g. 1,16,3");
  std::vector<size_t> sizes;
  size_t at = 0;
  while (true) {
    // find returns npos when no comma is left; min turns it into the end of the string, which
    // marks the last item.
    const size_t comma = std::min(list.find(',', at), list.size());
    size_t n = 0;
    const char* first = list.data() + at;
    const char* last = list.data() + comma;
    const auto [end, ec] = std::from_chars(first, last, n);
    if (first == last || ec != std::errc() || end != last) throw bad;
    sizes.push_back(n);
    if (comma == list.size()) return sizes;
    at = comma + 1;
  }
}

int RunCrypt(const Args& args, bool decipher) {
  bool haveKey = false;
  std::string keyHex, chunks;
  bool haveChunks = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--key-hex" || a == "--chunks") {
      if (i + 1 >= args.size()) throw ToolError("crypt: " + a + " needs a value");
      (a == "--key-hex" ? keyHex : chunks) = args[++i];
      (a == "--key-hex" ? haveKey : haveChunks) = true;
    } else {
      throw ToolError("crypt: unknown argument \"" + a + "\"");
    }
  }
  if (!haveKey) throw ToolError("crypt: --key-hex HEX is required");
  TRtcCrypt cipher;
  cipher.SetKey(KeyFromHex(keyHex));
  // Without --chunks, the whole input goes through in one call at the end.
  const std::vector<size_t> sizes = haveChunks ? ChunkSizes(chunks) : std::vector<size_t>{};

  std::string data = ReadAllInput();
  // Each chunk is a separate Encrypt or Decrypt call on the same cipher object, working in place
  // on data.
  auto process = [&](char* p, size_t n) { decipher ? cipher.Decrypt(p, n) : cipher.Encrypt(p, n); };
  size_t at = 0;
  for (size_t n : sizes) {
    n = std::min(n, data.size() - at);  // a size past the end hands over what is left
    process(data.data() + at, n);
    at += n;
  }
  // Whatever the listed sizes left goes in one last call, which may be empty: 10 bytes with
  // --chunks 4,16 give calls of 4, 6 and 0 bytes.
  process(data.data() + at, data.size() - at);
  WriteOutput(data);
  return 0;
}

}  // namespace

int CryptEncrypt(const Args& args) { return RunCrypt(args, false); }
int CryptDecrypt(const Args& args) { return RunCrypt(args, true); }

}  // namespace zorvex::tool
