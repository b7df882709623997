// The input languages of an X11 display: the layout groups of its core keyboard (XKB).
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "InputLanguage.h"

namespace zorvex {

namespace {

// Owns its own connection to the display, so it works beside any toolkit's.
class TX11InputLanguages : public TInputLanguages {
 public:
  explicit TX11InputLanguages(Display* display) : FDisplay(display) {}
  ~TX11InputLanguages() override { XCloseDisplay(FDisplay); }
  TX11InputLanguages(const TX11InputLanguages&) = delete;
  TX11InputLanguages& operator=(const TX11InputLanguages&) = delete;

  int ActiveLanguage() override {
    const std::vector<std::string> layouts = Layouts();
    XkbStateRec state{};
    if (XkbGetState(FDisplay, XkbUseCoreKbd, &state) != Success) return 0;
    const size_t group = state.group;
    return group < layouts.size() ? LanguageOfXkbLayout(layouts[group]) : 0;
  }

  bool ActivateLanguage(int language) override {
    const std::vector<std::string> layouts = Layouts();
    for (size_t group = 0; group < layouts.size(); ++group) {
      if (LanguageOfXkbLayout(layouts[group]) != language) continue;
      if (!XkbLockGroup(FDisplay, XkbUseCoreKbd, static_cast<unsigned>(group))) return false;
      XSync(FDisplay, False);
      return true;
    }
    return false;
  }

 private:
  // The layouts in group order, read anew each time: the user may change them.
  std::vector<std::string> Layouts() {
    std::vector<std::string> layouts;
    XkbDescPtr desc = XkbAllocKeyboard();
    if (desc == nullptr) return layouts;
    if (XkbGetNames(FDisplay, XkbSymbolsNameMask, desc) == Success && desc->names && desc->names->symbols) {
      if (char* name = XGetAtomName(FDisplay, desc->names->symbols)) {
        layouts = XkbLayoutsFromSymbols(name);
        XFree(name);
      }
    }
    XkbFreeKeyboard(desc, 0, True);
    return layouts;
  }

  Display* FDisplay;
};

}  // namespace

std::unique_ptr<TInputLanguages> CreateX11InputLanguages(const char* display) {
  int event = 0, error = 0, reason = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  Display* d = XkbOpenDisplay(display, &event, &error, &major, &minor, &reason);
  if (d == nullptr) return nullptr;
  return std::make_unique<TX11InputLanguages>(d);
}

}  // namespace zorvex
