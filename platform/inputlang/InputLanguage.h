// The active input language (keyboard layout) of the user's session and switching it.
//
// On X11 the languages are the layout groups of the display's keyboard (XKB). The group
// is a property of the keyboard, not of a window: switching it switches it for every
// program on that display until it is switched back. Other platforms (Wayland, no
// display) give no client a way to switch the layout; there every call reports
// "unknown" and switches nothing.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorvex {

// Windows language identifiers of the languages the controls care about.
constexpr int kLangPolish = 0x0415;
constexpr int kLangEnglishUS = 0x0409;
constexpr int kLangGreek = 0x0408;
constexpr int kLangBulgarian = 0x0402;

// One thread at a time (the main thread in the controls).
class TInputLanguages {
 public:
  virtual ~TInputLanguages() = default;
  // The active input language, 0 when it cannot be told.
  virtual int ActiveLanguage() = 0;
  // Makes language active when one of the session's layouts is it; false when none is
  // (a layout cannot be added from here: that is the user's configuration).
  virtual bool ActivateLanguage(int language) = 0;
};

// The X11 implementation for the display of that name (nullptr: $DISPLAY) when x11 is
// true and the display can be opened with XKB; otherwise one that knows nothing.
std::unique_ptr<TInputLanguages> CreateInputLanguages(bool x11, const char* display = nullptr);

// The layouts of an XKB symbols name ("pc+us+gr:2+inet(evdev)") in group order ("us",
// "gr"): the first layout after the model's "pc" part is group 1, "name:N" is group N,
// other parts are options.
std::vector<std::string> XkbLayoutsFromSymbols(std::string_view symbols);
// The Windows language identifier of an XKB layout name ("gr" 0x0408; a variant in
// parentheses is ignored); 0 for a layout not in the table.
int LanguageOfXkbLayout(std::string_view layout);

}  // namespace zorvex
