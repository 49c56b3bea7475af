// The comparison import of a list (对比导入): the template download, or a
// filled workbook compared with the stored data, shown as counts, and on the
// clerk's confirmation the replacement, after which the list reloads. The
// list tabs, the Party tab and the one-card tab all start it.
#pragma once

#include <QString>
#include <functional>

#include "client/core/session.h"

class QWidget;

namespace tamsu::client {

// What the import calls the kind's data ("居民", "低保户", …; else the kind).
QString compare_import_label(const QString& kind);

// Runs the whole flow for `kind` over `parent`; `reload` runs once a
// replacement has finished. A viewer is told "只读账号无导入权限".
void compare_import_kind(QWidget* parent, const SignedInUser& user, const QString& kind,
                         std::function<void()> reload);

}  // namespace tamsu::client
