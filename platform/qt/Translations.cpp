/*
 * Picks the interface language from the first locale variable that is set and installs Qt
 * translators for it: one for the program's windows, read from the embedded resources, and one for
 * Qt's own dialogs, read from Qt's translations directory. Each translator is kept only when it
 * both loaded and installed. The destructor removes only the ones that were kept.
 */
#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdlib>
#include <string_view>

namespace zorvex {

TInterfaceLanguage InterfaceLanguageFromLocale(const char* lcAll, const char* lcMessages,
                                               const char* lang) {
  std::string_view locale;
  // Stops at the first variable that is neither null nor empty. When none qualifies, locale stays
  // empty, so language is empty too and the result is Polish.
  for (const char* v : {lcAll, lcMessages, lang})
    if (v && *v) {
      locale = v;
      break;
    }
  // The language is what stands before "_", "." or "@" ("pl_PL.UTF-8", "pl@euro").
  const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
  // find_first_of returns npos when there is no separator, and substr then takes the whole text.
  // Examples: "en_US.UTF-8" splits at 2 and gives "en", so English; "pl@euro" gives "pl", so
  // Polish; "POSIX" is kept whole and also gives Polish.
  if (language.empty() || language == "C" || language == "POSIX" || language == "pl")
    return TInterfaceLanguage::Polish;
  return TInterfaceLanguage::English;
}

TInterfaceLanguage SystemInterfaceLanguage() {
  return InterfaceLanguageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                     std::getenv("LANG"));
}

const char* LanguageCode(TInterfaceLanguage language) noexcept {
  return language == TInterfaceLanguage::Polish ? "pl" : "en";
}

TInterfaceTranslations::TInterfaceTranslations(TInterfaceLanguage language) : FLanguage(language) {
  const QString code = QString::fromLatin1(LanguageCode(language));
  auto own = std::make_unique<QTranslator>();
  // For Polish this loads ":/i18n/zorvex_pl.qm". The translator moves into FOwn only when both
  // load and install succeed; otherwise the unique_ptr deletes it when the constructor ends, and
  // Loaded() reports false.
  if (own->load(QStringLiteral(":/i18n/zorvex_") + code + QStringLiteral(".qm")) &&
      QCoreApplication::installTranslator(own.get()))
    FOwn = std::move(own);
  // The buttons of message boxes and the file dialogs; a system without Qt's translations
  // shows them in English.
  auto qt = std::make_unique<QTranslator>();
  if (qt->load(QStringLiteral("qtbase_") + code,
               QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
      QCoreApplication::installTranslator(qt.get()))
    FQt = std::move(qt);
}

TInterfaceTranslations::~TInterfaceTranslations() {
  // Removes only the translators that were installed, in the reverse order of installation.
  if (FQt) QCoreApplication::removeTranslator(FQt.get());
  if (FOwn) QCoreApplication::removeTranslator(FOwn.get());
}

}  // namespace zorvex
