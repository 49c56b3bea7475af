// The printable page of a list tab: the rows last loaded, as an HTML table
// the browser can print.
#pragma once

#include <QJsonArray>
#include <QString>

#include "client/lists/list_def.h"

namespace tamsu::client {

// `text` with &, <, > and the double quote as character references.
QString html_escape(const QString& text);

// A count as the lists write it: digits in groups of three ("98,081").
QString count_text(qint64 n);

// The whole page for `items` of `def`'s list. `total` is how many the list
// has in all; when it has more than `items` (the page loaded), the page says
// so ("当前页 200 条 / 共 98,081 条").
QString print_html(const ListDef& def, const QJsonArray& items, qint64 total = -1);

}  // namespace tamsu::client
