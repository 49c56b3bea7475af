/*
 * Writes the loaded rows of a list as one HTML page with its style inline. print_html() joins
 * heading, counts and table, passing the title, column headings and cells through html_escape();
 * count_text() groups the digits of counts and also serves the export messages of the list tab.
 */
#include "client/lists/print_page.h"

#include <QJsonObject>

#include "client/lists/columns.h"

namespace tamsu::client {

// A single pass over the source, so ampersands it writes itself are not escaped again. The
// apostrophe passes unchanged, so the result suits element text and double-quoted attributes, not
// single-quoted ones.
QString html_escape(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar ch : text) {
    switch (ch.unicode()) {
      case '&':
        out += QStringLiteral("&amp;");
        break;
      case '<':
        out += QStringLiteral("&lt;");
        break;
      case '>':
        out += QStringLiteral("&gt;");
        break;
      case '"':
        out += QStringLiteral("&quot;");
        break;
      default:
        out += ch;
    }
  }
  return out;
}

namespace {

// The print rule at the end keeps the page's own print button off the paper.
constexpr const char* kStyle =
    "body{font-family:\"Microsoft YaHei\",sans-serif;padding:24px;}"
    "h1{font-size:20px;color:#14332E;}"
    "table{border-collapse:collapse;width:100%;font-size:12px;}"
    "th,td{border:1px solid #D5E0DC;padding:6px 8px;text-align:left;}"
    "th{background:#D5EDE8;}"
    "tr.gap td{border-left:none;border-right:none;height:10px;background:#E2ECE9;}"
    "@media print{button{display:none;}}";

}  // namespace

QString count_text(qint64 n) {
  // The sign is set aside, or -100 would become "-,100".
  QString digits = QString::number(n < 0 ? -n : n);
  // Works from the right, so an insertion does not shift the next position: 1234567 gets commas at
  // 4, then at 1. Three digits start at 0 and get none.
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, ',');
  return n < 0 ? "-" + digits : digits;
}

QString print_html(const ListDef& def, const QJsonArray& items, qint64 total) {
  const QString title = html_escape(def.title);
  QString html;
  html += QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>") + title +
          QStringLiteral("</title><style>") + QString::fromUtf8(kStyle) +
          QStringLiteral("</style></head><body>\n");
  html += QStringLiteral("<h1>塔穗系统 · ") + title + QStringLiteral("名单</h1>\n");
  // The default total of -1 and a total equal to the number of items both take the short form.
  if (total > items.size())
    html +=
        QStringLiteral("<p>当前页 %1 条 / 共 %2 条</p>\n").arg(count_text(items.size()), count_text(total));
  else
    html += QStringLiteral("<p>共 %1 条</p>\n").arg(items.size());
  html += QStringLiteral("<button onclick=\"window.print()\">打印</button>\n");
  html += QStringLiteral("<table><thead><tr>");
  for (const auto& c : def.columns)
    html += QStringLiteral("<th>") + html_escape(c.print_heading) + QStringLiteral("</th>");
  html += QStringLiteral("</tr></thead><tbody>\n");
  QJsonObject previous;
  for (qsizetype i = 0; i < items.size(); ++i) {
    const QJsonObject item = items.at(i).toObject();
    // The first row has no separator above it, as previous is still empty there.
    if (i > 0 && def.separates(previous, item))
      html += QStringLiteral("<tr class=\"gap\"><td colspan=\"%1\"></td></tr>\n").arg(def.columns.size());
    html += QStringLiteral("<tr>");
    for (const auto& c : def.columns)
      html += QStringLiteral("<td>") + html_escape(cell_text(c, item)) + QStringLiteral("</td>");
    html += QStringLiteral("</tr>\n");
    previous = item;
  }
  html += QStringLiteral("</tbody></table>\n</body></html>\n");
  return html;
}

}  // namespace tamsu::client
