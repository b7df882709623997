/*
 * Holds one process-wide translator pointer, atomic so it can be read from any thread, and fills
 * "%N" placeholders in texts.
 */
#include "Tlumaczenie.h"

#include <atomic>

namespace zorvex {

namespace {
std::atomic<TTlumacz> gTlumacz{nullptr};
}

void UstawTlumacza(TTlumacz tlumacz) noexcept {
  gTlumacz.store(tlumacz);
}

RtcString Tlumacz(const char* kontekst, const char* tekst) {
  const TTlumacz t = gTlumacz.load();
  return t ? t(kontekst, tekst) : RtcString(tekst);
}

RtcString Wstaw(std::string_view text, std::initializer_list<std::string_view> args) {
  RtcString out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The digit after '%' picks the argument: "%2" gives 1, so args[1]; "%%", "%0" or a digit past
    // the count give an n no smaller than args.size(), and the '%' is copied as is.
    const size_t n = i + 1 < text.size() ? static_cast<size_t>(text[i + 1] - '1') : args.size();
    if (text[i] == '%' && n < args.size()) {
      out.append(args.begin()[n]);
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace zorvex
