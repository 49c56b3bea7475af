#include "client/pages/settings/theme_page.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

#include "client/core/themes.h"
#include "client/core/ui_port.h"

namespace tamsu::client {

namespace {

QString theme_name(const QString& id) {
  for (const auto& t : list_themes())
    if (t.id == id) return t.name;
  return {};
}

// The stored theme; a settings folder that cannot be written must not take
// the page down with it, the default is shown then.
QString active_theme_id() {
  try {
    return get_theme_id();
  } catch (const std::exception&) {
    return kDefaultThemeId;
  }
}

QFrame* swatch_block(const QString& colour) {
  auto* b = new QFrame;
  b->setFixedSize(24, 36);
  b->setStyleSheet(
      QStringLiteral("background:%1;border:1px solid %2;border-radius:4px;").arg(colour, C("line")));
  return b;
}

}  // namespace

ThemePage::ThemePage(std::function<bool()> restart, QWidget* parent)
    : Page(parent), restart_(std::move(restart)), active_(active_theme_id()), choice_(active_) {
  setObjectName("theme_page");
  setStyleSheet(QStringLiteral("#theme_page{background:%1;}").arg(C("bg")));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(24, 20, 24, 20);
  root->setSpacing(12);

  auto* header = new QHBoxLayout;
  current_ = new QLabel;
  current_->setObjectName("theme_current");
  current_->setFont(font_ui(16, true));
  current_->setStyleSheet(QStringLiteral("color:%1;").arg(C("ink")));
  auto* hint = new QLabel("点选下方风格后点「应用」，客户端将自动重启");
  hint->setFont(font_ui(11));
  hint->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
  header->addWidget(current_);
  header->addStretch(1);
  header->addWidget(hint);
  root->addLayout(header);

  auto* column = new QWidget;
  column->setObjectName("theme_column");
  column->setStyleSheet("#theme_column{background:transparent;}");
  auto* cards = new QVBoxLayout(column);
  cards->setContentsMargins(0, 0, 0, 0);
  cards->setSpacing(10);
  radios_ = new QButtonGroup(this);
  for (const ThemeSummary& t : list_themes()) {
    auto* card = new QFrame;
    card->setObjectName("theme_card_" + t.id);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(6);
    for (const QString& c : t.swatch) row->addWidget(swatch_block(c));
    row->addSpacing(12);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* name = new QLabel(t.name);
    name->setFont(font_ui(13, true));
    name->setStyleSheet(QStringLiteral("color:%1;background:transparent;border:none;").arg(C("ink")));
    auto* desc = new QLabel(t.desc);
    desc->setFont(font_ui(11));
    desc->setStyleSheet(QStringLiteral("color:%1;background:transparent;border:none;").arg(C("muted")));
    text->addWidget(name);
    text->addWidget(desc);
    row->addLayout(text, 1);
    auto* radio = new QRadioButton("选用");
    radio->setObjectName("theme_radio_" + t.id);
    radio->setFont(font_ui(12));
    radio->setStyleSheet("background:transparent;border:none;");
    radio->setChecked(t.id == choice_);
    radios_->addButton(radio);
    connect(radio, &QRadioButton::toggled, this, [this, id = t.id](bool on) {
      if (on) choice_ = id;
    });
    row->addWidget(radio);
    cards->addWidget(card);
    cards_.insert(t.id, card);
  }
  cards->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet("QScrollArea{background:transparent;}");
  scroll->setWidget(column);
  root->addWidget(scroll, 1);

  note_ = new QLabel;
  note_->setObjectName("theme_note");
  note_->setStyleSheet(QStringLiteral("color:%1;").arg(C("danger")));
  note_->hide();
  root->addWidget(note_);

  auto* footer = new QHBoxLayout;
  auto* apply = new QPushButton("应用所选风格");
  apply->setStyleSheet(primary_button_style());
  auto* restore = new QPushButton("恢复默认（政务朱红）");
  restore->setStyleSheet(light_button_style());
  connect(apply, &QPushButton::clicked, this, &ThemePage::apply_choice);
  connect(restore, &QPushButton::clicked, this, &ThemePage::restore_default);
  footer->addWidget(apply);
  footer->addWidget(restore);
  footer->addStretch(1);
  root->addLayout(footer);

  show_active();
}

void ThemePage::set_choice(const QString& theme_id) {
  choice_ = theme_id;
  // An exclusive group cannot show "nothing chosen" without being told to.
  radios_->setExclusive(false);
  for (QAbstractButton* b : radios_->buttons()) b->setChecked(b->objectName() == "theme_radio_" + theme_id);
  radios_->setExclusive(true);
}

void ThemePage::show_active() {
  current_->setText("当前风格：" + theme_name(active_));
  for (auto it = cards_.begin(); it != cards_.end(); ++it) {
    const bool active = it.key() == active_;
    it.value()->setStyleSheet(QStringLiteral("#%1{background:%2;border:%3px solid %4;border-radius:10px;}")
                                  .arg(it.value()->objectName(), C(active ? "accent_soft" : "panel"),
                                       active ? "2" : "1", C(active ? "accent" : "line")));
  }
}

void ThemePage::restore_default() {
  set_choice(kDefaultThemeId);
  apply_choice();
}

void ThemePage::apply_choice() {
  const QString name = theme_name(choice_);
  if (name.isEmpty()) {
    note_->setText("请选择一种风格");
    note_->show();
    return;
  }
  note_->hide();
  active_ = active_theme_id();
  const QString question = choice_ == active_
                               ? QStringLiteral("当前已是「%1」。仍要重新应用并重启吗？").arg(name)
                               : QStringLiteral("将切换为「%1」并重启客户端，是否继续？").arg(name);
  if (!ui().ask_yes_no(this, "确认", question)) return;
  apply_chosen();
}

void ThemePage::apply_chosen() {
  try {
    active_ = set_theme_id(choice_);
  } catch (const std::exception& e) {
    ui().error(this, "错误", QString::fromStdString(e.what()));
    return;
  }
  // The colour table, not QWidget::palette().
  apply_theme_to(client::palette(), active_);
  show_active();
  // A window that cannot restart says so itself ("重启失败"); only a page
  // without a restart at all tells the user here.
  if (!restart_)
    ui().info(this, "已保存", "风格已保存，请手动重启客户端后生效");
  else
    restart_();
}

Page* make_theme_page(const PageContext& context) {
  auto* page = new ThemePage(context.restart, context.parent);
  page->setObjectName("theme");
  return page;
}

}  // namespace tamsu::client
