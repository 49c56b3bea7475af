/*
 * Tries one fixed Chinese catalogue and leaves it either installed or not there at all.
 */
#include "client/app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tamsu::client {

QTranslator* install_qt_translations(QCoreApplication& app) {
  auto* translator = new QTranslator(&app);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_", folder) ||
      !QCoreApplication::installTranslator(translator)) {
    // Freed here, since as a child of app it would otherwise stay until exit.
    delete translator;
    return nullptr;
  }
  return translator;
}

}  // namespace tamsu::client
