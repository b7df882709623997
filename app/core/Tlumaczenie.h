// The window's language for texts the core composes. The core has no translator of its
// own: the interface installs one at its edge (Qt's, with the language chosen at start);
// without one every text stands as written, in Polish.
#pragma once

#include <initializer_list>
#include <string_view>

#include "rtcTypes.h"

// Marks a text for the translation files without translating it (a constant translated
// where it is used); `make translations` reads it like Qt's QT_TRANSLATE_NOOP.
#define ZV_TRANSLATE_NOOP(kontekst, tekst) tekst

namespace zorvex {

// The translator: the text in the window's language, UTF-8; tekst is UTF-8 too.
using TTlumacz = RtcString (*)(const char* kontekst, const char* tekst);

// Main thread, before the windows are built; nullptr removes it.
void UstawTlumacza(TTlumacz tlumacz) noexcept;
// tekst in the window's language (itself without a translator). `make translations` reads
// the calls with literal texts.
RtcString Tlumacz(const char* kontekst, const char* tekst);
// text with "%1", "%2" ... replaced by the arguments in turn (each where it stands; what
// is put in is not searched again).
RtcString Wstaw(std::string_view text, std::initializer_list<std::string_view> args);

}  // namespace zorvex
