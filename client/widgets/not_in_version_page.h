// The page of a function this version does not include yet: it says so
// instead of showing anything made up.
#pragma once

#include <QString>

#include "client/widgets/page.h"

namespace tamsu::client {

// "「title」不在本版本中，将随后续版本提供。"
QString not_in_version_text(const QString& title);

// Named "later_<kind>"; its label "NotInVersion".
Page* not_in_version_page(const QString& kind, const QString& title, QWidget* parent);

}  // namespace tamsu::client
