#include "client/pages/household/attachment_files.h"

#include <QSet>

namespace tamsu::client {

namespace {

constexpr int kMaxExtension = 8;

bool ascii_alnum(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
}

QString named(const QString& stem, qint64 id, const QString& file_name, const QString& fallback) {
  const QString ext = attachment_extension(file_name);
  return QStringLiteral("%1%2.%3").arg(stem).arg(id).arg(ext.isEmpty() ? fallback : ext);
}

}  // namespace

QString attachment_extension(const QString& file_name) {
  const qsizetype dot = file_name.lastIndexOf('.');
  if (dot < 0) return {};
  QString ext;
  for (const QChar c : QStringView(file_name).mid(dot + 1)) {
    if (!ascii_alnum(c)) continue;
    ext += c.toLower();
    if (ext.size() == kMaxExtension) break;
  }
  return ext;
}

bool opens_as_document(const QString& extension) {
  // Office and WPS documents without macros, PDF and OFD, plain text, and the
  // images a viewer shows. Left out on purpose: html, htm, svg, xml, hta, csv
  // (formulas run in a spreadsheet), macro-enabled documents and everything
  // that is not a document.
  static const QSet<QString> allowed = {
      "pdf", "ofd", "txt", "doc", "docx", "xls",  "xlsx", "ppt", "pptx", "wps", "et",   "dps",
      "odt", "ods", "odp", "png", "jpg",  "jpeg", "gif",  "bmp", "webp", "tif", "tiff",
  };
  return allowed.contains(extension);
}

QString preview_file_name(qint64 attachment_id, const QString& file_name) {
  return named("tamsu_preview_", attachment_id, file_name, "jpg");
}

QString fetched_file_name(qint64 attachment_id, const QString& file_name) {
  return named("tamsu_file_", attachment_id, file_name, "bin");
}

QString attachment_save_name(qint64 attachment_id, const QString& file_name) {
  QString base = file_name;
  const qsizetype cut = std::max(base.lastIndexOf('/'), base.lastIndexOf('\\'));
  if (cut >= 0) base = base.mid(cut + 1);
  if (const qsizetype colon = base.lastIndexOf(':'); colon >= 0) base = base.mid(colon + 1);
  QString clean;
  for (const QChar c : base)
    if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
      clean += QStringLiteral("<>\"|?*").contains(c) ? QChar('_') : c;
  clean = clean.trimmed();
  // Windows drops trailing dots and blanks, so "x.exe." would save as an exe.
  while (clean.endsWith('.') || clean.endsWith(' ')) clean.chop(1);
  if (clean.isEmpty() || clean == "." || clean == "..")
    return QStringLiteral("attachment_%1").arg(attachment_id);
  return clean;
}

}  // namespace tamsu::client
