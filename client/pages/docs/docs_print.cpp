/*
 * Turns one document's JSON into a self-contained A4 HTML page and saves it as a file for a
 * browser to print. write_document_page drives the work: it gets a private temporary directory,
 * has document_print_html build the whole page in memory, and writes the result as UTF-8. Text
 * from the JSON passes through html_escape on its way into the markup, while the seal's data URL
 * goes in as it is and therefore has to match is_seal_image first.
 */
#include "client/pages/docs/docs_print.h"

#include <QDir>
#include <QJsonValue>
#include <QRegularExpression>

#include "client/core/json_values.h"
#include "client/core/private_files.h"
#include "client/lists/print_page.h"

namespace tamsu::client {

namespace {

constexpr const char* kDefaultVillage = "村（社区）";

// The body text goes into a single div with its newlines untouched, so pre-wrap is what keeps its
// paragraphs apart. The footer is the positioning parent of the absolutely placed seal, and its
// 150px minimum height leaves room for the 140px image.
constexpr const char* kStyle =
    "@page{size:A4;margin:18mm;}"
    "html,body{margin:0;padding:0;}"
    "body{font-family:\"Songti SC\",\"SimSun\",\"Noto Serif SC\",\"Noto Serif CJK SC\",serif;color:#1a2e24;"
    "background:#fff;}"
    ".toolbar{padding:10px 0 14px;text-align:right;}"
    ".toolbar button{font-size:14px;padding:6px 18px;}"
    ".sheet{max-width:174mm;margin:0 auto;}"
    ".org{text-align:center;font-size:18px;font-weight:bold;margin-top:8px;}"
    ".no{text-align:center;color:#617068;font-size:14px;margin-top:6px;}"
    "h1{text-align:center;font-size:26px;letter-spacing:0.12em;font-weight:bold;margin:22px 0 26px;}"
    ".body{font-size:16px;line-height:1.9;text-align:justify;min-height:360px;white-space:pre-wrap;"
    "word-break:break-all;}"
    ".footer{position:relative;text-align:right;margin-top:48px;padding-right:8px;min-height:150px;"
    "font-size:16px;line-height:2;}"
    ".footer img{position:absolute;right:0;bottom:0;width:140px;height:140px;opacity:0.92;}"
    ".check{margin-top:28px;padding-top:8px;border-top:1px solid #d5e0dc;color:#617068;font-size:12px;"
    "text-align:left;}"
    "@media print{.toolbar{display:none;}}";

// The browser's print dialog opens on its own a moment after the page.
constexpr const char* kScript =
    "window.addEventListener('load',function(){setTimeout(function(){window.print();},200);});";

// Accepts a string or a number, so a doc_no of 12 reads as "12"; a missing key, null, boolean,
// array or object gives an empty string.
QString text_of(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  return v.isString() ? v.toString() : v.isDouble() ? v.toVariant().toString() : QString();
}

}  // namespace

// Checks the form only and decodes nothing. The permitted characters include no quote or angle
// bracket, so a matching URL cannot end the src attribute it is placed in.
bool is_seal_image(const QString& data_url) {
  static const QRegularExpression form("^data:image/(png|jpeg|webp|gif);base64,[A-Za-z0-9+/]+={0,2}$");
  return form.match(data_url).hasMatch();
}

QString document_print_html(const QJsonObject& doc) {
  // Trimming comes before the empty test, so a name of spaces alone also gets the default.
  QString village = text_of(doc, "village_name").trimmed();
  if (village.isEmpty()) village = kDefaultVillage;
  QString title = text_of(doc, "title").trimmed();
  if (title.isEmpty()) title = "文书";
  const QString number = text_of(doc, "doc_no").trimmed();
  const QString code = text_of(doc, "verify_code").trimmed();
  const QJsonObject seal = doc.value("seal").toObject();
  const QString seal_url = seal.value("data_url").toString();
  // A document without a seal object yields an empty one here, which fails these tests and prints
  // unsealed.
  const bool with_seal =
      truthy(seal.value("enabled")) && truthy(seal.value("has_seal")) && is_seal_image(seal_url);

  QString html;
  html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>") +
          html_escape(title) + QStringLiteral("</title>\n<style>") + QString::fromUtf8(kStyle) +
          QStringLiteral("</style>\n<script>") + QString::fromUtf8(kScript) +
          QStringLiteral("</script></head><body>\n<div class=\"sheet\">\n");
  html += QStringLiteral("<div class=\"toolbar\"><button onclick=\"window.print()\">打印</button></div>\n");
  html += QStringLiteral("<div class=\"org\">") + html_escape(village) + QStringLiteral("</div>\n");
  if (!number.isEmpty())
    html += QStringLiteral("<div class=\"no\">文号：") + html_escape(number) + QStringLiteral("</div>\n");
  html += QStringLiteral("<h1>") + html_escape(title) + QStringLiteral("</h1>\n");
  html += QStringLiteral("<div class=\"body\">") + html_escape(text_of(doc, "body_text")) +
          QStringLiteral("</div>\n");
  html += QStringLiteral("<div class=\"footer\"><div>") + html_escape(village) +
          QStringLiteral("</div><div>") + html_escape(text_of(doc, "doc_date")) + QStringLiteral("</div>");
  if (with_seal) html += QStringLiteral("<img alt=\"公章\" src=\"") + seal_url + QStringLiteral("\">");
  html += QStringLiteral("</div>\n");
  // The verification line needs both values; a number without a code still appears under the
  // village name.
  if (!number.isEmpty() && !code.isEmpty())
    html += QStringLiteral("<div class=\"check\">文号 ") + html_escape(number) + QStringLiteral("　校验码 ") +
            html_escape(code) + QStringLiteral("（可在本系统「已开文书」核验真伪）</div>\n");
  html += QStringLiteral("</div>\n</body></html>\n");
  return html;
}

// Returns the file's path, or an empty string on failure; error may be null.
QString write_document_page(const QJsonObject& doc, QString* error) {
  const auto dir = private_temp_dir("tamsu-print");
  if (!dir) {
    if (error) *error = "无法创建打印临时目录";
    return {};
  }
  // The name depends only on the id: 7 gives tamsu_doc_7.html.
  const QString path = QDir(*dir).filePath(QStringLiteral("tamsu_doc_%1.html").arg(id_of(doc)));
  if (!write_file_whole(path, document_print_html(doc).toUtf8(), error)) return {};
  return path;
}

}  // namespace tamsu::client
