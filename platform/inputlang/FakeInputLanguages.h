// A stand-in for the session's input languages, for tests: a list of layouts' languages
// and the active one.
#pragma once

#include <algorithm>
#include <vector>

#include "InputLanguage.h"

namespace zorvex {

class TFakeInputLanguages : public TInputLanguages {
 public:
  explicit TFakeInputLanguages(std::vector<int> languages) : Languages(std::move(languages)) {}
  int ActiveLanguage() override { return Languages.empty() ? 0 : Languages[Active]; }
  bool ActivateLanguage(int language) override {
    const auto it = std::find(Languages.begin(), Languages.end(), language);
    if (it == Languages.end()) return false;
    Active = static_cast<size_t>(it - Languages.begin());
    ++Switches;
    return true;
  }

  std::vector<int> Languages;
  size_t Active = 0;
  int Switches = 0;
};

}  // namespace zorvex
