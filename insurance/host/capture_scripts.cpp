/*
 * Builds script texts by joining compiled-in resources, with the settings written ahead of them as
 * assignments to window properties. The settings pass through json_text, so quotes and line breaks
 * inside them arrive escaped.
 */
#include "insurance/host/capture_scripts.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "insurance/common/page_kinds.h"

namespace tamsu::insurance {

namespace {

QString resource(const QString& path) {
  QFile f(path);
  // A resource that cannot be opened yields empty text, so the joined script simply lacks that
  // part.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

QString json_text(const QJsonValue& v) {
  // A JSON text is a valid script literal; wrapping it in an array keeps a
  // bare string legal for QJsonDocument.
  const QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
  // Cuts off the array's two brackets: ["a"] becomes "a", still quoted.
  return QString::fromUtf8(a.mid(1, a.size() - 2));
}

}  // namespace

QString channel_script() {
  return resource(":/qtwebchannel/qwebchannel.js") + "\n" + resource(":/insurance/channel.js");
}

QString auto_capture_script(const QString& origin) {
  QJsonArray pages;
  for (const PageKind& k : page_kinds())
    pages.append(QJsonObject{{"key", k.key},
                             {"menus", QJsonArray::fromStringList(k.menu_texts)},
                             {"columns", QJsonArray::fromStringList(k.columns)},
                             {"status_column", k.status_column}});
  const QJsonObject config{{"origin", origin}, {"pages", pages}};
  return "window.__tamsuYibaoCaptureInstalled = false;\nwindow.__tamsuYibaoConfig = " + json_text(config) +
         ";\n" + resource(":/insurance/capture_kit.js") + "\n" + resource(":/insurance/auto_capture.js");
}

QString page_capture_script() {
  // The result is used without a null check, so the key "insure" has to stay in the page_kinds
  // table.
  return "window.__tamsuYibaoWanted = " +
         json_text(QJsonArray::fromStringList(find_page_kind("insure")->columns)) + ";\n" +
         resource(":/insurance/capture_kit.js") + "\n" + resource(":/insurance/page_capture.js");
}

}  // namespace tamsu::insurance
