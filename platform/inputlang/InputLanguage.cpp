/*
 * Turns XKB symbol names into layout names by group, and layout names into language identifiers
 * through the fixed kLayouts table. It also chooses the session's implementation: the X11 one when
 * it is asked for and can be created, otherwise TNoInputLanguages, which reports language 0 and
 * refuses every switch.
 */
#include "InputLanguage.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace zorvex {

namespace {

class TNoInputLanguages : public TInputLanguages {
 public:
  int ActiveLanguage() override { return 0; }
  bool ActivateLanguage(int) override { return false; }
};

struct LayoutLanguage {
  std::string_view layout;
  int language;
};
// XKB layout names (ISO country codes, mostly) and the Windows language identifiers.
constexpr LayoutLanguage kLayouts[] = {
    {"us", kLangEnglishUS}, {"gb", 0x0809},      {"pl", kLangPolish}, {"gr", kLangGreek},
    {"bg", kLangBulgarian}, {"de", 0x0407},      {"at", 0x0C07},      {"ch", 0x0807},
    {"fr", 0x040C},         {"be", 0x080C},      {"it", 0x0410},      {"es", 0x0C0A},
    {"pt", 0x0816},         {"nl", 0x0413},      {"cz", 0x0405},      {"sk", 0x041B},
    {"hu", 0x040E},         {"ro", 0x0418},      {"ru", 0x0419},      {"ua", 0x0422},
    {"by", 0x0423},         {"lt", 0x0427},      {"lv", 0x0426},      {"ee", 0x0425},
    {"fi", 0x040B},         {"se", 0x041D},      {"no", 0x0414},      {"dk", 0x0406},
    {"si", 0x0424},         {"hr", 0x041A},      {"rs", 0x0C1A},      {"tr", 0x041F},
};

}  // namespace

std::vector<std::string> XkbLayoutsFromSymbols(std::string_view symbols) {
  std::vector<std::string> groups;
  bool modelSeen = false;
  size_t at = 0;
  // The <= bound lets the last part, after the final '+', be read; at then passes the size and the
  // loop ends. Example: in "pc+us+gr:2+inet(evdev)", "pc" is skipped as the model, "us" takes
  // group 1, "gr" takes group 2 and "inet(evdev)" is dropped, giving {"us", "gr"}.
  while (at <= symbols.size()) {
    const size_t end = std::min(symbols.find('+', at), symbols.size());
    std::string_view part = symbols.substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    size_t group = 0;
    if (const size_t colon = part.rfind(':'); colon != std::string_view::npos) {
      const std::string_view number = part.substr(colon + 1);
      // A suffix that does not start with digits leaves the part unnumbered.
      if (std::from_chars(number.data(), number.data() + number.size(), group).ec != std::errc()) group = 0;
      part = part.substr(0, colon);
    }
    if (!modelSeen) {  // the first part names the model's keys ("pc", "evdev" ...)
      modelSeen = true;
      // A first part that is itself a known layout, such as "us" on its own, is kept as group 1
      // instead of being skipped.
      if (group == 0 && LanguageOfXkbLayout(part) == 0) continue;
    }
    if (group == 0) {
      if (!groups.empty()) continue;  // an option file such as "inet(evdev)"
      group = 1;
    }
    if (group > 4) continue;  // XKB has four groups
    // A numbered group may leave earlier slots empty, so "pc+gr:3" gives {"", "", "gr"}; when a
    // group number repeats, the last name wins.
    if (groups.size() < group) groups.resize(group);
    groups[group - 1] = std::string(part);
  }
  return groups;
}

int LanguageOfXkbLayout(std::string_view layout) {
  // With no '(' find returns npos, and the whole name is kept.
  layout = layout.substr(0, layout.find('('));
  for (const LayoutLanguage& l : kLayouts)
    if (l.layout == layout) return l.language;
  return 0;
}

std::unique_ptr<TInputLanguages> CreateX11InputLanguages(const char* display);  // InputLanguageX11.cpp

std::unique_ptr<TInputLanguages> CreateInputLanguages(bool x11, const char* display) {
  if (x11)
    if (auto languages = CreateX11InputLanguages(display)) return languages;
  return std::make_unique<TNoInputLanguages>();
}

}  // namespace zorvex
