// Feeds arbitrary multipart bodies (the first byte picks the boundary's length) to the
// form-value reader (the boundary's bytes follow, mapped to letters and digits). A body that reads
// without error, written out again and read back, gives the same pairs and files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rtcInfo_http.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();  // libFuzzer reports the input that got here
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvex;
  if (size < 1) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t boundaryLength = std::min<size_t>(2 + data[0] % 16, rest.size());
  // Boundaries are letters and digits, as senders make them; others can legitimately
  // overlap the delimiter line and break the round trip.
  static constexpr char kAlnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string boundary(rest.substr(0, boundaryLength));
  for (char& c : boundary) c = kAlnum[static_cast<unsigned char>(c) % 62];
  rest.remove_prefix(boundaryLength);
  if (boundary.size() < 2) return 0;

  TRtcHttpValues v;
  v.SetDelimiter(boundary);
  v.SetText(rest);
  bool ok = true;
  try {
    v.Count();
  } catch (const Exception&) {
    ok = false;
  }
  const int n = v.Count();  // never raises twice: the pairs read so far stay
  for (int i = 0; i < n; ++i) {
    (void)v.ValueAt(i);
    (void)v.FileData(v.NameAt(i));
  }
  if (!ok || n == 0) return 0;

  // Force a rebuild, then read the rebuilt body. A boundary that occurs inside the data
  // cannot survive this, so only compare when it does not.
  for (int i = 0; i < n; ++i)
    if (v.ValueAt(i).find(boundary) != std::string::npos ||
        v.FileData(v.NameAt(i)).find(boundary) != std::string::npos)
      return 0;
  v.SetValue(v.NameAt(0), v.ValueAt(0) + "x");
  TRtcHttpValues back;
  back.SetDelimiter(boundary);
  back.SetText(v.Text());
  Require(back.Count() == n);
  for (int i = 0; i < n; ++i) {
    Require(back.NameAt(i) == v.NameAt(i));
    Require(back.ValueAt(i) == v.ValueAt(i));
    Require(back.IsFile(v.NameAt(i)) == v.IsFile(v.NameAt(i)));
    Require(back.FileData(v.NameAt(i)) == v.FileData(v.NameAt(i)));
  }
  return 0;
}
