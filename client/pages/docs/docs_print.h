// The printed page of a document: an A4 HTML page that the system's browser
// opens and prints, with the organisation, the number, the title, the text,
// the date, the seal when the document carries one, and the verification
// code at the foot.
#pragma once

#include <QJsonObject>
#include <QString>

namespace tamsu::client {

// Whether `data_url` is an image the page may show as the seal: a data URL
// of a PNG, JPEG, WEBP or GIF image in Base64 and nothing else.
bool is_seal_image(const QString& data_url);

// The whole page for a document object as `GET /api/portal/docs/{id}`
// answers it. Every value is written escaped.
QString document_print_html(const QJsonObject& doc);

// "tamsu_doc_<id>.html" in this user's own temporary folder, written whole;
// the path, or an empty text with the reason in `error`.
QString write_document_page(const QJsonObject& doc, QString* error);

}  // namespace tamsu::client
