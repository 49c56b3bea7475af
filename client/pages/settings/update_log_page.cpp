#include "client/pages/settings/update_log_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "client/core/palette.h"
#include "client/update/release_notes.h"
#include "client/update/update_flow.h"

namespace tamsu::client {

namespace {

QFrame* note_card(const ReleaseNote& note, bool first, QWidget* parent) {
  auto* card = new QFrame(parent);
  card->setObjectName("update_card");
  card->setStyleSheet(QStringLiteral("#update_card{background:%1;border:1px solid %2;border-radius:10px;}")
                          .arg(first ? C("stat") : C("panel"), C("line")));
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(16, 12, 16, 12);
  col->setSpacing(6);
  auto* head = new QHBoxLayout;
  auto* badge = new QLabel(note.version.isEmpty() ? QString() : "v" + note.version, card);
  badge->setObjectName("update_badge");
  badge->setStyleSheet(
      QStringLiteral("background:%1;color:#FFFFFF;border-radius:6px;padding:2px 8px;font-weight:bold;")
          .arg(first ? C("accent") : C("ink2")));
  auto* title = new QLabel(note.title.isEmpty() ? QStringLiteral("更新") : note.title, card);
  title->setObjectName("update_title");
  title->setFont(font_ui(12, true));
  title->setStyleSheet(QStringLiteral("color:%1;").arg(C("ink")));
  auto* date = new QLabel(note.date, card);
  date->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
  head->addWidget(badge);
  head->addWidget(title);
  head->addStretch(1);
  head->addWidget(date);
  col->addLayout(head);
  for (const QString& item : note.items) {
    auto* line = new QLabel("• " + item, card);
    line->setWordWrap(true);
    line->setStyleSheet(QStringLiteral("color:%1;").arg(C("ink2")));
    col->addWidget(line);
  }
  return card;
}

}  // namespace

UpdateLogPage::UpdateLogPage(Workspace& ws, QWidget* parent) : Page(parent) {
  setObjectName("update_log_page");
  setStyleSheet(QStringLiteral("#update_log_page{background:%1;}").arg(C("bg")));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(24, 20, 24, 20);
  root->setSpacing(10);

  auto* top = new QHBoxLayout;
  auto* texts = new QVBoxLayout;
  auto* header = new QLabel("当前版本 v" + app_version(), this);
  header->setObjectName("update_version");
  header->setFont(font_ui(16, true));
  header->setStyleSheet(QStringLiteral("color:%1;").arg(C("ink")));
  auto* note = new QLabel("以下为本客户端功能更新说明（新版本在上）", this);
  note->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
  texts->addWidget(header);
  texts->addWidget(note);
  top->addLayout(texts, 1);
  auto* check = new QPushButton("检查更新", this);
  check->setObjectName("update_check");
  check->setCursor(Qt::PointingHandCursor);
  check->setStyleSheet(primary_button_style());
  connect(check, &QPushButton::clicked, this, [&ws] { check_for_updates(ws, false); });
  top->addWidget(check, 0, Qt::AlignTop);
  root->addLayout(top);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  body->setObjectName("update_cards");
  body->setStyleSheet(QStringLiteral("#update_cards{background:%1;}").arg(C("bg")));
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);
  const QList<ReleaseNote>& log = update_log();
  if (log.isEmpty()) {
    auto* none = new QLabel("暂无更新记录", body);
    none->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
    col->addWidget(none);
  }
  for (int i = 0; i < log.size(); ++i) col->addWidget(note_card(log[i], i == 0, body));
  col->addStretch(1);
  scroll->setWidget(body);
  root->addWidget(scroll, 1);
}

Page* make_update_log_page(const PageContext& context) {
  return new UpdateLogPage(context.ws, context.parent);
}

}  // namespace tamsu::client
