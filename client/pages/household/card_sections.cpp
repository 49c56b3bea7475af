#include "client/pages/household/card_sections.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/pages/household/card_layout.h"
#include "client/pages/household/card_texts.h"
#include "client/pages/household/person_card.h"
#include "client/widgets/overflow_bar.h"

namespace tamsu::client {

namespace {

QFrame* record_column(QWidget* parent, const QString& title, const char* name) {
  auto* f = new QFrame(parent);
  f->setObjectName(name);
  f->setProperty("pc", "stat");
  // Three equal columns, whatever their lines ask for.
  f->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* col = new QVBoxLayout(f);
  col->setContentsMargins(12, 10, 12, 10);
  col->setSpacing(4);
  col->setAlignment(Qt::AlignTop);
  auto* heading = new QLabel(title, f);
  heading->setObjectName("record_heading");
  heading->setFont(font_ui(12, true));
  heading->setProperty("pc", "accent");
  col->addWidget(heading);
  return f;
}

void add_line(QFrame* column, const QString& text, bool muted = false) {
  QLabel* l = text_line(text, column, muted);
  l->setObjectName("record_line");
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->layout()->addWidget(l);
}

void add_status(CardWindow& w) {
  w.status = new QLabel("加载中…", w.shell.body);
  w.status->setObjectName(w.status_name);
  w.status->setFont(font_ui(13));
  w.status->setWordWrap(true);
  w.status->setContentsMargins(10, 14, 10, 14);
  w.shell.layout->addWidget(w.status);
}

}  // namespace

CardWindow card_window(Workspace& ws, const QString& title, const QString& status_name) {
  QWidget* main = ws.main_widget();
  const QSize size = card_window_size(main && main->isVisible() ? main->size() : QSize());
  CardWindow w;
  w.shell = dialog_shell(ws, title, QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
  w.shell.win->setStyleSheet(w.shell.win->styleSheet() + card_style_sheet());
  w.status_name = status_name;
  add_status(w);
  return w;
}

void show_load_failure(const CardWindow& w, const QString& error) {
  w.status->setText(error);
  w.status->setProperty("pc", "danger");
  w.status->setStyleSheet(QStringLiteral("color:%1;").arg(C("danger")));
  ui().error(w.shell.win, "错误", error);
}

void start_filling(CardWindow& w, const QString& title) {
  w.shell.win->setWindowTitle(title);
  if (auto* heading = w.shell.win->findChild<QLabel*>("dialog_title")) heading->setText(title);
  if (w.status) {
    w.shell.layout->removeWidget(w.status);
    w.status->deleteLater();
    w.status = nullptr;
  }
}

void restart_loading(CardWindow& w) {
  // Deleted at once, grids still making cards included: a refresh comes
  // from an answer or from another window, never from a button of the
  // body it replaces.
  while (QLayoutItem* item = w.shell.layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  w.status = nullptr;
  add_status(w);
}

PersonGrid* add_person_grid(CardWindow& w, QList<PersonGrid::Entry> people, const CardHost& host,
                            std::function<void()> completed) {
  auto* grid = new PersonGrid(w.shell.body, std::move(people), host);
  QObject::connect(grid, &PersonGrid::completed, grid, std::move(completed));
  w.shell.layout->addWidget(grid);
  return grid;
}

ActionRow::ActionRow(QWidget* footer, const QString& name) {
  if (auto* old = footer->findChild<QWidget*>(name)) {
    footer->layout()->removeWidget(old);
    // Out of sight and nameless until it is deleted, so that the next row
    // replaces this one, not an older one.
    old->hide();
    old->setObjectName(QString());
    old->deleteLater();
  }
  row_ = new OverflowBar(footer, 8);
  row_->setObjectName(name);
  QPushButton* more = row_->more_button();
  more->setFixedHeight(36);
  more->setFont(font_ui(12));
  footer->layout()->addWidget(row_);
}

QPushButton* ActionRow::add(const QString& text, const QString& name, const QString& style, int keep) {
  auto* b = new QPushButton(text, row_);
  b->setObjectName(name);
  b->setFixedHeight(36);
  b->setFont(font_ui(12));
  b->setStyleSheet(style);
  b->setCursor(Qt::PointingHandCursor);
  b->setMinimumWidth(b->sizeHint().width());
  row_->add(b, keep);
  return b;
}

void ActionRow::finish(QWidget* win, const QString& close_name) {
  row_->add_stretch();
  // "关闭" stays in sight however narrow the window.
  QObject::connect(add("关闭", close_name, light_button_style(), 1), &QPushButton::clicked, win,
                   &QWidget::close);
}

QWidget* record_columns(QWidget* parent, const QJsonObject& dossier, const RecordLimits& limits,
                        const AttachmentAction& on_attachment) {
  auto* row = new QWidget(parent);
  row->setObjectName("record_columns");
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 12, 0, 4);
  h->setSpacing(8);

  const QJsonArray visits = dossier.value("visits").toArray();
  QFrame* v = record_column(row, "走访帮扶（" + QString::number(visits.size()) + "）", "visits_column");
  for (qsizetype i = 0; i < visits.size() && i < limits.visits; ++i)
    add_line(v, visit_line(visits[i].toObject()));
  if (visits.isEmpty()) add_line(v, "暂无记录", true);

  const QJsonArray files = dossier.value("attachments").toArray();
  QFrame* a = record_column(row, "附件（" + QString::number(files.size()) + "）", "attachments_column");
  for (qsizetype i = 0; i < files.size() && (limits.attachments < 0 || i < limits.attachments); ++i) {
    const QJsonObject file = files[i].toObject();
    add_line(a, attachment_line(file));
    if (!on_attachment) continue;
    const qint64 id = id_of(file);
    const QString name = text_of(file, "file_name");
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    for (const bool preview : {true, false}) {
      auto* b = mini_button(preview ? "预览" : "下载", a);
      b->setObjectName(preview ? "preview_attachment" : "download_attachment");
      QObject::connect(b, &QPushButton::clicked, a,
                       [on_attachment, id, name, preview] { on_attachment(id, name, preview); });
      buttons->addWidget(b);
    }
    buttons->addStretch(1);
    static_cast<QVBoxLayout*>(a->layout())->addLayout(buttons);
  }
  if (files.isEmpty()) add_line(a, "暂无附件", true);

  const QJsonArray changes = dossier.value("changes").toArray();
  QFrame* c = record_column(row, "变更历史（" + QString::number(changes.size()) + "）", "changes_column");
  for (qsizetype i = 0; i < changes.size() && i < limits.changes; ++i)
    add_line(c, change_line(changes[i].toObject(), limits.change_details));
  if (changes.isEmpty()) add_line(c, "暂无变更", true);

  for (QFrame* f : {v, a, c}) h->addWidget(f, 1, Qt::AlignTop);
  return row;
}

}  // namespace tamsu::client
