// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace ornavel {
namespace {

// A translator that loads and installs stays with the application object as its parent; one that
// fails either step is deleted at once.
bool Install(const QString& name, const QString& folder) {
  auto* translator = new QTranslator(QCoreApplication::instance());
  // load() tries the name, then without its territory ("ornavel_de_AT", "ornavel_de").
  if (translator->load(name, folder) && QCoreApplication::installTranslator(translator))
    return true;
  delete translator;
  return false;
}

}  // namespace

void LoadTranslations() {
  for (QString language : QLocale::system().uiLanguages()) {
    // Languages come as "de-AT", while the files are named with underscores: "ornavel_de_AT".
    language.replace('-', '_');
    if (language == "C" || language.startsWith("en")) return;
    if (Install("ornavel_" + language, ":/i18n")) {
      // The result is not looked at: without Qt's own file the wizard's translation still stands
      // and the search ends.
      Install("qtbase_" + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
      return;
    }
  }
}

}  // namespace ornavel
