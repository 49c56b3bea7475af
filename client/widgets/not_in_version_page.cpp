/*
 * Builds a placeholder page, a rounded panel with one centred label saying that the titled
 * function will come with a later version.
 */
#include "client/widgets/not_in_version_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "client/core/palette.h"

namespace tamsu::client {

QString not_in_version_text(const QString& title) {
  return QStringLiteral("「%1」不在本版本中，将随后续版本提供。").arg(title);
}

Page* not_in_version_page(const QString& kind, const QString& title, QWidget* parent) {
  auto* page = new Page(parent);
  page->setObjectName("later_" + kind);
  // A plain widget paints its style-sheet panel only when asked to.
  page->setAttribute(Qt::WA_StyledBackground, true);
  // The id selector has to match the object name set above, and it keeps the panel's border and
  // background off the label inside. `kind` must therefore be valid in a style-sheet id.
  page->setStyleSheet(QStringLiteral("#later_%1{background:%2;border:1px solid %3;border-radius:18px;}")
                          .arg(kind, C("panel"), C("line")));
  auto* col = new QVBoxLayout(page);
  auto* label = new QLabel(not_in_version_text(title), page);
  label->setObjectName("NotInVersion");
  label->setAlignment(Qt::AlignCenter);
  label->setFont(font_ui(14));
  label->setStyleSheet(QStringLiteral("color:%1;border:none;").arg(C("muted")));
  col->addWidget(label);
  return page;
}

}  // namespace tamsu::client
