// The interface's language: which one the system's locale asks for, and Qt's translators
// of the program's windows (the .qm files built from translations/*.ts, embedded as
// resources under :/i18n) and of Qt's own dialogs (the system's qtbase_*.qm, when there).
#pragma once

#include <memory>

class QTranslator;

namespace zorvex {

enum class TInterfaceLanguage { Polish, English };

// From the locale variables in POSIX order: the first of LC_ALL, LC_MESSAGES and LANG
// that is set and not empty decides (each may be null). Polish is the product's own
// language: a Polish locale ("pl", "pl_PL.UTF-8"), or one that names no language ("C",
// "POSIX", none set), gives Polish; any other language gives English.
TInterfaceLanguage InterfaceLanguageFromLocale(const char* lcAll, const char* lcMessages,
                                               const char* lang);
// The same from this process's environment.
TInterfaceLanguage SystemInterfaceLanguage();
// "pl" or "en": the suffix of the language's files.
const char* LanguageCode(TInterfaceLanguage language) noexcept;

// Main thread only, with a QCoreApplication. Installs the language's translators for as
// long as it lives (windows take their texts when they are built, so it is made before
// them and outlives them); removes them when it goes.
class TInterfaceTranslations {
 public:
  explicit TInterfaceTranslations(TInterfaceLanguage language);
  ~TInterfaceTranslations();
  TInterfaceTranslations(const TInterfaceTranslations&) = delete;
  TInterfaceTranslations& operator=(const TInterfaceTranslations&) = delete;

  TInterfaceLanguage Language() const noexcept { return FLanguage; }
  // The program's own translation was found and installed.
  bool Loaded() const noexcept { return FOwn != nullptr; }

 private:
  TInterfaceLanguage FLanguage;
  std::unique_ptr<QTranslator> FOwn;  // the windows' texts
  std::unique_ptr<QTranslator> FQt;   // Qt's own dialogs and buttons
};

}  // namespace zorvex
