// The printable page of a list tab: the rows last loaded, as an HTML table
// the browser can print.
#pragma once

#include <QJsonArray>
#include <QString>

#include "client/lists/list_def.h"

namespace tamsu::client {

// `text` with &, <, > and the double quote as character references.
QString html_escape(const QString& text);

// The whole page for `items` of `def`'s list.
QString print_html(const ListDef& def, const QJsonArray& items);

}  // namespace tamsu::client
