/*
 * Runs a page of four panels behind one row of mode buttons: certificates from a template, free
 * texts, the saved documents and the templates. Both ways of saving share the edited document, the
 * resident link and the sending flag, and end in after_save, which clears these, prints what was
 * issued and goes to the list. Answers arrive later, so show_templates rebuilds the issue form
 * when templates come in. Values meant for that form must be in pending_fields_ and pending_date_
 * before build_issue_form runs, because it uses them up.
 */
#include "client/pages/docs/docs_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

#include "client/core/clock.h"
#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/pages/docs/docs_dialogs.h"
#include "client/pages/docs/docs_fill.h"
#include "client/pages/docs/docs_print.h"
#include "client/widgets/dialog_shell.h"
#include "client/widgets/record_table.h"

namespace tamsu::client {

namespace {

constexpr const char* kTitle = "文书";

QString today_text() { return today().toString("yyyy-MM-dd"); }

QString text_of(const QJsonObject& o, const char* key) { return value_text(o.value(QLatin1String(key))); }

QPushButton* bar_button(const QString& text, const QString& name, const QString& style, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setStyleSheet(style);
  b->setFixedHeight(34);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

QLineEdit* entry(const QString& name, const QString& placeholder, int width, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setPlaceholderText(placeholder);
  e->setFixedHeight(34);
  // A width of 0 leaves the size to the layout; the template fields use this together with a
  // maximum width.
  if (width > 0) e->setFixedWidth(width);
  e->setFont(font_ui(12));
  e->setStyleSheet(entry_style());
  return e;
}

QPlainTextEdit* text_box(const QString& name, int height, QWidget* parent) {
  auto* box = new QPlainTextEdit(parent);
  box->setObjectName(name);
  box->setFixedHeight(height);
  box->setFont(font_ui(12));
  box->setStyleSheet(
      QStringLiteral(
          "QPlainTextEdit{background:#FFFFFF;color:%1;border:1px solid %2;border-radius:8px;padding:6px;}")
          .arg(C("ink"), C("line")));
  return box;
}

QLabel* caption(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setFont(font_ui(12));
  l->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(C("ink2")));
  return l;
}

QString segment_style() {
  return QStringLiteral(
             "QPushButton{background:#FFFFFF;color:%1;border:1px solid %2;padding:0 16px;font-weight:bold;}"
             "QPushButton:checked{background:%3;color:#FFFFFF;border-color:%3;}"
             "QPushButton:hover:!checked{background:%4;}")
      .arg(C("ink2"), C("line"), C("accent"), C("accent_soft"));
}

QComboBox* choice(const QString& name, const QStringList& items, int width, QWidget* parent) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->addItems(items);
  c->setFixedHeight(34);
  c->setFixedWidth(width);
  c->setFont(font_ui(12));
  c->setStyleSheet(entry_style());
  return c;
}

// Null is allowed and gives an empty text, since qobject_cast passes null through. The callers
// rely on this when they ask for "doc_date" before a form has been built.
QString widget_text(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().trimmed();
  if (auto* b = qobject_cast<QPlainTextEdit*>(w)) return b->toPlainText().trimmed();
  return {};
}

void set_widget_text(QWidget* w, const QString& text) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
  if (auto* b = qobject_cast<QPlainTextEdit*>(w)) b->setPlainText(text);
}

}  // namespace

DocsPage::DocsPage(Workspace& ws, QWidget* parent) : Page(parent), ws_(ws) {
  setObjectName("docs");
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 12, 16, 12);
  root->setSpacing(10);
  root->addWidget(build_top_bar());
  panels_ = new QStackedWidget(this);
  // The order of these four calls has to match the button ids and the Mode values, because
  // set_mode uses one number for all three.
  panels_->addWidget(build_issue_panel());
  panels_->addWidget(build_compose_panel());
  panels_->addWidget(build_list_panel());
  panels_->addWidget(build_templates_panel());
  root->addWidget(panels_, 1);
  // Bound to this page, so the timer does nothing if the page is destroyed first. Templates and
  // documents are not loaded here but when the page is shown.
  QTimer::singleShot(200, this, [this] { refresh_seal(); });
}

// ---- the top bar ----------------------------------------------------------------

QWidget* DocsPage::build_top_bar() {
  auto* bar = new QWidget(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  modes_ = new QButtonGroup(this);
  modes_->setExclusive(true);
  const QList<QPair<QString, QString>> segments = {{"开具证明", "mode_issue"},
                                                   {"起草存稿", "mode_compose"},
                                                   {"已开文书", "mode_list"},
                                                   {"模板管理", "mode_templates"}};
  for (int i = 0; i < segments.size(); ++i) {
    auto* b = bar_button(segments[i].first, segments[i].second, segment_style(), bar);
    b->setCheckable(true);
    b->setFont(font_ui(12, true));
    b->setChecked(i == 0);
    // The id is the position in `segments`: a click on the third button gives 2, which set_mode
    // casts to a Mode and uses as the panel index.
    modes_->addButton(b, i);
    row->addWidget(b);
  }
  // idClicked comes from clicks and not from setChecked, so set_mode can check a button itself
  // without being called again.
  connect(modes_, &QButtonGroup::idClicked, this, [this](int id) { set_mode(static_cast<Mode>(id)); });
  row->addStretch(1);
  print_seal_ = new QCheckBox("打印盖章", bar);
  print_seal_->setObjectName("print_seal");
  print_seal_->setChecked(true);
  print_seal_->setFont(font_ui(12));
  row->addWidget(print_seal_);
  row->addSpacing(12);
  seal_state_ = new QLabel("印章：未上传", bar);
  seal_state_->setObjectName("seal_state");
  seal_state_->setFont(font_ui(12));
  seal_state_->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
  row->addWidget(seal_state_);
  if (ws_.user().can_write()) {
    row->addSpacing(10);
    auto* upload = bar_button("上传印章", "upload_seal", light_button_style(), bar);
    connect(upload, &QPushButton::clicked, this, &DocsPage::upload_seal);
    row->addWidget(upload);
  }
  return bar;
}

// Switches button and panel together and starts the load the panel needs. open_for_edit makes the
// same switch by hand, so that no reload is started while it puts a document into the form.
void DocsPage::set_mode(Mode mode) {
  mode_ = mode;
  const int index = static_cast<int>(mode);
  if (QAbstractButton* b = modes_->button(index)) b->setChecked(true);
  panels_->setCurrentIndex(index);
  switch (mode) {
    case Mode::list:
      load_list();
      break;
    case Mode::issue:
    case Mode::templates:
      load_templates();
      break;
    case Mode::compose:
      break;
  }
  refresh_seal();
}

void DocsPage::on_shown() {
  // Templates are reloaded at each showing, whatever the mode, since the issue form and the
  // template table both draw on them. Text typed into the issue form survives this; see
  // build_issue_form.
  load_templates();
  if (mode_ == Mode::list) load_list();
}

// ---- the seal ---------------------------------------------------------------

QString DocsPage::seal_text() const { return seal_state_->text(); }

void DocsPage::refresh_seal() {
  // Runs after the start, after an upload and at each change of mode, so requests can overlap; the
  // newest one decides the label.
  api().get("/api/portal/docs/seal", {}, this, seal_answers_.newest([this](const ApiResult& r) {
    // The state stays as it was when it cannot be read.
    if (!r.ok) return;
    const QJsonObject seal = r.object();
    const bool has = truthy(seal.value("has_seal"));
    const bool enabled = truthy(seal.value("enabled"));
    QString text = has ? "印章：已上传" : "印章：未上传";
    // On or off is added only for a seal that exists: "印章：已上传 · 启用", but plain "印章：未上传".
    if (has) text += enabled ? " · 启用" : " · 已关闭";
    seal_state_->setText(text);
    // A usable seal ticks the box; a missing or closed one leaves the tick as it stands.
    if (has && enabled) print_seal_->setChecked(true);
    emit seal_loaded();
  }));
}

void DocsPage::upload_seal() {
  const QString path =
      ui().open_file_name(this, "选择公章图片", "图片 (*.png *.jpg *.jpeg *.webp);;所有文件 (*)");
  // An empty path means the file choice was cancelled.
  if (path.isEmpty()) return;
  api().post_multipart(
      "/api/portal/docs/seal", {{"enabled", "1"}}, path, this,
      [this](const ApiResult& r) {
        if (!r.ok) return ui().error(this, "失败", r.error);
        ui().info(this, "完成", "印章已上传");
        // The label is read back from the service instead of being set here, so it shows the state
        // that was really stored.
        refresh_seal();
      },
      "file", Api::upload_mime(path));
}

// ---- templates -----------------------------------------------------------------

void DocsPage::load_templates() {
  // Starts the chain that ends in show_templates. Showing the page, changing mode and the template
  // dialogs can each start it, and an older answer must not overwrite a newer one.
  api().get("/api/portal/docs/templates", {}, this, template_answers_.newest([this](const ApiResult& r) {
    if (!r.ok) return ui().error(this, kTitle, r.error);
    show_templates(r.items());
  }));
}

// An empty object means that no template has this key; callers test for that instead of getting an
// error.
QJsonObject DocsPage::template_of(const QString& key) const {
  for (const auto& v : templates_)
    if (v.toObject().value("key").toString() == key) return v.toObject();
  return {};
}

void DocsPage::show_templates(const QJsonArray& items) {
  templates_ = items;
  // The chosen template is kept across a reload while it still exists. If it was deleted, the
  // first one takes over; with an empty list the key stays as it was.
  if (template_of(current_key_).isEmpty() && !templates_.isEmpty())
    current_key_ = templates_.first().toObject().value("key").toString();
  {
    // Without the blocker, adding the first item would fire currentIndexChanged, set current_key_
    // to that item and rebuild the form, losing the user's choice in the middle of the refill.
    const QSignalBlocker quiet(template_choice_);
    template_choice_->clear();
    for (const auto& v : templates_) {
      const QJsonObject t = v.toObject();
      const QString title = t.value("title").toString();
      template_choice_->addItem(title.isEmpty() ? t.value("key").toString() : title,
                                t.value("key").toString());
    }
    // findData gives -1 for an unknown key; max turns that into the first entry.
    template_choice_->setCurrentIndex(std::max(0, template_choice_->findData(current_key_)));
  }
  // In the other modes the form is left alone: entering the issue mode through set_mode loads the
  // templates again and builds it then.
  if (mode_ == Mode::issue) build_issue_form();
  fill_template_table();
  // Sent last, so a listener finds the templates, the choice box and the table already up to date.
  // open_for_edit waits for this signal.
  emit templates_loaded();
}

// ---- the issue panel ------------------------------------------------------------

QWidget* DocsPage::build_issue_panel() {
  auto* panel = new QWidget(this);
  panel->setObjectName("panel_issue");
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addWidget(caption("模板", panel));
  template_choice_ = choice("template_choice", {}, 240, panel);
  row->addWidget(template_choice_);
  connect(template_choice_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The index is -1 when the box has no current item, and then there is no key to read.
    if (index < 0) return;
    current_key_ = template_choice_->itemData(index).toString();
    build_issue_form();
  });
  auto* pick = bar_button("从户籍选择", "pick_resident", light_button_style(), panel);
  auto* unlink = bar_button("清除关联", "clear_link", light_button_style(), panel);
  connect(pick, &QPushButton::clicked, this, [this] {
    // The callback runs whenever the user has made a choice, and the page may be gone by then; the
    // QPointer turns null in that case.
    pick_docs_resident(ws_, [self = QPointer(this)](const QJsonObject& r) {
      if (self) self->apply_resident(r);
    });
  });
  // Drops the link alone; values already copied from the resident stay in the form.
  connect(unlink, &QPushButton::clicked, this, [this] { set_link(0, {}); });
  row->addWidget(pick);
  row->addWidget(unlink);
  link_label_ = caption("未关联户籍", panel);
  link_label_->setObjectName("link_label");
  row->addWidget(link_label_);
  row->addStretch(1);
  column->addLayout(row);

  auto* scroll = new QScrollArea(panel);
  scroll->setObjectName("issue_scroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet("QScrollArea{background:transparent;}");
  auto* content = new QWidget;
  content->setObjectName("issue_form");
  content->setStyleSheet(
      QStringLiteral("QWidget#issue_form{background:#FFFFFF;border:1px solid %1;border-radius:10px;}")
          .arg(C("line")));
  // Kept as a member because build_issue_form empties and refills this column each time, while the
  // widget around it stays.
  form_column_ = new QVBoxLayout(content);
  form_column_->setContentsMargins(18, 14, 18, 14);
  form_column_->setSpacing(4);
  form_column_->setAlignment(Qt::AlignTop);
  scroll->setWidget(content);
  column->addWidget(scroll, 1);

  if (ws_.user().can_write()) {
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* draft = bar_button("存草稿", "issue_draft", light_button_style(), panel);
    auto* go = bar_button("开具并打印", "issue_print", primary_button_style(), panel);
    connect(draft, &QPushButton::clicked, this, [this] { issue(true); });
    connect(go, &QPushButton::clicked, this, [this] { issue(false); });
    actions->addWidget(draft);
    actions->addWidget(go);
    column->addLayout(actions);
  }
  return panel;
}

// Rebuilds the form in a fixed order: save what was typed if the template is the same, remove the
// old widgets, create the new ones from the template, and fill them from the pending values. After
// a change of template nothing is saved, so the new form starts empty with today's date.
void DocsPage::build_issue_form() {
  // Built again for the same template (the templates were reloaded), the
  // form keeps what was typed; the edited document's values come in whole.
  if (pending_fields_.isEmpty() && form_key_ == current_key_) {
    // The date has its own pending value and is kept out of the fields, as in issue().
    for (auto it = field_widgets_.begin(); it != field_widgets_.end(); ++it)
      if (it.key() != "doc_date") pending_fields_[it.key()] = widget_text(it.value());
    // A date already waiting, for instance from an edited document, goes before the one in the old
    // box.
    if (pending_date_.isEmpty()) pending_date_ = widget_text(field_widgets_.value("doc_date"));
  }
  // takeAt hands over the layout item, which must be deleted here, while the widget is a separate
  // object with its own deletion. deleteLater puts that off until control is back in the event
  // loop.
  while (QLayoutItem* item = form_column_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  // The old widgets are already marked for deletion, so no pointer to them may stay in the map.
  field_widgets_.clear();
  // Remembers which template the widgets belong to, which is how the next build tells a reload
  // from a change of template.
  form_key_ = current_key_;
  const QJsonObject tpl = template_of(current_key_);
  QWidget* host = form_column_->parentWidget();
  auto* heading = new QLabel(tpl.value("title").toString(), host);
  heading->setObjectName("form_title");
  heading->setFont(font_ui(16, true));
  heading->setStyleSheet(QStringLiteral("color:%1;background:transparent;border:none;").arg(C("ink")));
  form_column_->addWidget(heading);

  const auto add_label = [&](const QString& text) {
    auto* l = caption(text, host);
    l->setStyleSheet(l->styleSheet() + "border:none;");
    l->setContentsMargins(0, 8, 0, 2);
    form_column_->addWidget(l);
  };
  add_label("文书日期");
  auto* date = entry("doc_date", "YYYY-MM-DD", 200, host);
  date->setText(pending_date_.isEmpty() ? today_text() : pending_date_);
  form_column_->addWidget(date);
  // The date box shares the map with the template's fields under a fixed key, so each loop that
  // collects field values has to skip "doc_date".
  field_widgets_.insert("doc_date", date);

  for (const auto& v : tpl.value("fields").toArray()) {
    const QJsonObject f = v.toObject();
    const QString key = f.value("key").toString();
    const QString label = f.value("label").toString();
    add_label(truthy(f.value("required")) ? label + " *" : label);
    QWidget* w = nullptr;
    // Only "textarea" gets a box of several lines; any other type is edited as a single line.
    if (f.value("type").toString() == "textarea") {
      w = text_box("field_" + key, 110, host);
    } else {
      auto* e = entry("field_" + key, {}, 0, host);
      e->setMaximumWidth(520);
      w = e;
    }
    // The key is tried first and the label second, so stored values such as {"住址": "塔穗路 3 号"} also
    // fill a field labelled 住址 that has another key.
    const QJsonValue prefill =
        pending_fields_.contains(key) ? pending_fields_.value(key) : pending_fields_.value(label);
    set_widget_text(w, value_text(prefill));
    form_column_->addWidget(w);
    field_widgets_.insert(key, w);
  }
  // Emptied after use. Values left here would turn up in the next template chosen, and would also
  // keep the next rebuild from saving what was typed.
  pending_fields_ = {};
  pending_date_.clear();
}

// Sets the id that is sent and the label the user sees in one place, so they cannot differ. An id
// of 0 means no link; 12 with 张三 reads "已关联：#12 张三".
void DocsPage::set_link(qint64 id, const QString& name) {
  linked_id_ = id;
  linked_name_ = name;
  link_label_->setText(id > 0 ? QStringLiteral("已关联：#%1 %2").arg(id).arg(name)
                              : QStringLiteral("未关联户籍"));
}

QString DocsPage::link_text() const { return link_label_->text(); }

// Links the resident first and then copies values into the panel that is open when the choice
// arrives. The free text takes name and card number, even if empty; a certificate takes just the
// fields for which resident_value_for_field finds something, and keeps the rest as typed.
void DocsPage::apply_resident(const QJsonObject& resident) {
  set_link(id_of(resident), text_of(resident, "name"));
  if (mode_ == Mode::compose) {
    compose_party_->setText(text_of(resident, "name"));
    compose_id_card_->setText(text_of(resident, "id_card"));
    return;
  }
  for (const auto& v : template_of(current_key_).value("fields").toArray()) {
    const QJsonObject f = v.toObject();
    QWidget* w = field_widgets_.value(f.value("key").toString());
    // The template may list a field that the present form has no widget for.
    if (!w) continue;
    if (auto value =
            resident_value_for_field(resident, f.value("key").toString(), f.value("label").toString()))
      set_widget_text(w, *value);
  }
}

void DocsPage::clear_edit_state() {
  editing_id_ = 0;
  editing_no_.clear();
  set_link(0, {});
}

void DocsPage::issue(bool draft) {
  // A second click while the first request is still running would create a second document.
  // after_save clears the flag on success and on failure.
  if (sending_) return;
  QJsonObject fields;
  for (auto it = field_widgets_.begin(); it != field_widgets_.end(); ++it)
    if (it.key() != "doc_date") fields[it.key()] = widget_text(it.value());
  // The box may have been emptied; the request then carries today's date.
  QString date = widget_text(field_widgets_.value("doc_date"));
  QJsonObject body{{"template_key", current_key_.isEmpty() ? QStringLiteral("reside") : current_key_},
                   {"fields", fields},
                   {"doc_date", date.isEmpty() ? today_text() : date},
                   {"status", draft ? "draft" : "issued"},
                   {"use_seal", print_seal_->isChecked()},
                   {"resident_id", linked_id_ > 0 ? QJsonValue(linked_id_) : QJsonValue(QJsonValue::Null)}};
  // An edited certificate goes to the same address as a new one and is told apart by the `id` in
  // the body, unlike save_composed, which switches to a put.
  if (editing_id_ > 0) {
    body["id"] = editing_id_;
    // An edited certificate keeps its number.
    body["doc_no"] = editing_no_;
  }
  sending_ = true;
  api().post("/api/portal/docs/issue", body, this, [this, draft](const ApiResult& r) {
    after_save(r, draft, draft ? "草稿已保存" : "证明已开具");
  });
}

// Common end of issue() and save_composed(). A failure returns early with the edit state, the link
// and the typed text untouched, so the user can simply save again.
void DocsPage::after_save(const ApiResult& r, bool draft, const QString& done_text) {
  sending_ = false;
  if (!r.ok) return ui().error(this, "失败", r.error);
  const qint64 id = id_of(r.object());
  clear_edit_state();
  // The next certificate starts from an empty form.
  form_key_.clear();
  // With form_key_ empty and nothing pending, the next build sees a different template and does
  // not save the old widgets' text.
  pending_fields_ = {};
  ui().info(this, "完成", done_text);
  // Drafts are not printed, and without an id in the answer there is nothing to fetch for
  // printing.
  if (!draft && id > 0) print_document(id);
  emit saved(id);
  // Going through set_mode also reloads the list, so the saved document shows up in it.
  set_mode(Mode::list);
}

// ---- the compose panel ----------------------------------------------------------

QWidget* DocsPage::build_compose_panel() {
  auto* panel = new QWidget(this);
  panel->setObjectName("panel_compose");
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(2);
  compose_title_ = entry("compose_title", {}, 260, panel);
  compose_party_ = entry("compose_party", {}, 150, panel);
  compose_id_card_ = entry("compose_id_card", {}, 190, panel);
  compose_date_ = entry("compose_date", "YYYY-MM-DD", 130, panel);
  compose_date_->setText(today_text());
  const QList<QPair<QString, QLineEdit*>> entries = {{"标题", compose_title_},
                                                     {"当事人（可选）", compose_party_},
                                                     {"身份证号（可选）", compose_id_card_},
                                                     {"日期 YYYY-MM-DD", compose_date_}};
  // Captions go in row 0 and boxes in row 1 of the same column. With four entries the pick button
  // lands in column 4, and the empty column 5 takes the spare width.
  for (int i = 0; i < entries.size(); ++i) {
    grid->addWidget(caption(entries[i].first, panel), 0, i);
    grid->addWidget(entries[i].second, 1, i);
  }
  auto* pick = bar_button("从户籍选择", "compose_pick", light_button_style(), panel);
  connect(pick, &QPushButton::clicked, this, [this] {
    pick_docs_resident(ws_, [self = QPointer(this)](const QJsonObject& r) {
      if (self) self->apply_resident(r);
    });
  });
  grid->addWidget(pick, 1, entries.size());
  grid->setColumnStretch(entries.size() + 1, 1);
  column->addLayout(grid);
  column->addWidget(caption("正文", panel));
  compose_body_ = text_box("compose_body", 280, panel);
  column->addWidget(compose_body_);
  column->addStretch(1);
  if (ws_.user().can_write()) {
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* draft = bar_button("存草稿", "compose_draft", light_button_style(), panel);
    auto* go = bar_button("开具并打印", "compose_print", primary_button_style(), panel);
    connect(draft, &QPushButton::clicked, this, [this] { save_composed(true); });
    connect(go, &QPushButton::clicked, this, [this] { save_composed(false); });
    actions->addWidget(draft);
    actions->addWidget(go);
    column->addLayout(actions);
  }
  return panel;
}

void DocsPage::save_composed(bool draft) {
  if (sending_) return;
  const QString date = compose_date_->text().trimmed();
  // `kind` and `status` both know the word "draft" but mean different things: the kind marks a
  // free text as opposed to a certificate, the status an unfinished document. An issued free text
  // therefore has kind "draft" and status "issued". The body goes out untrimmed, so its blank
  // lines and indents are kept.
  QJsonObject body{{"kind", "draft"},
                   {"template_key", "blank"},
                   {"title", compose_title_->text().trimmed()},
                   {"party_name", compose_party_->text().trimmed()},
                   {"id_card", compose_id_card_->text().trimmed()},
                   {"body_text", compose_body_->toPlainText()},
                   {"doc_date", date.isEmpty() ? today_text() : date},
                   {"status", draft ? "draft" : "issued"},
                   {"use_seal", print_seal_->isChecked()},
                   {"resident_id", linked_id_ > 0 ? QJsonValue(linked_id_) : QJsonValue(QJsonValue::Null)}};
  // The number is sent back unchanged, so that editing does not ask for a new one.
  if (editing_id_ > 0) body["doc_no"] = editing_no_;
  sending_ = true;
  const QString done_text = draft ? "草稿已保存" : "文书已开具";
  // Passed as the callback of either request, so updating and creating finish in the same way.
  auto done = [this, draft, done_text](const ApiResult& r) { after_save(r, draft, done_text); };
  if (editing_id_ > 0)
    api().put("/api/portal/docs/" + QString::number(editing_id_), body, this, done);
  else
    api().post("/api/portal/docs", body, this, done);
}

// ---- the list panel ------------------------------------------------------------

QWidget* DocsPage::build_list_panel() {
  auto* panel = new QWidget(this);
  panel->setObjectName("panel_list");
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  list_search_ = entry("list_search", "标题/姓名/文号", 200, panel);
  list_status_ = choice("list_status", {"全部状态", "已开具", "草稿"}, 110, panel);
  list_kind_ = choice("list_kind", {"全部类型", "证明", "起草"}, 110, panel);
  auto* query = bar_button("查询", "list_query", primary_button_style(), panel);
  // The list is queried by this button or by Enter in the search box; changing a filter alone does
  // not load anything.
  connect(query, &QPushButton::clicked, this, &DocsPage::load_list);
  connect(list_search_, &QLineEdit::returnPressed, this, &DocsPage::load_list);
  row->addWidget(list_search_);
  row->addWidget(list_status_);
  row->addWidget(list_kind_);
  row->addWidget(query);
  auto* check = bar_button("核验", "list_verify", light_button_style(), panel);
  connect(check, &QPushButton::clicked, this, [this] { open_verify_dialog(ws_); });
  row->addWidget(check);
  row->addStretch(1);
  if (ws_.user().can_write()) {
    auto* print = bar_button("打印", "list_print", light_button_style(), panel);
    auto* edit = bar_button("编辑", "list_edit", light_button_style(), panel);
    auto* del = bar_button("删除", "list_delete", destructive_button_style(), panel);
    connect(print, &QPushButton::clicked, this, [this] {
      const qint64 id = selected_document();
      if (id <= 0) return ui().info(this, "提示", "请先选中一条文书");
      print_document(id);
    });
    connect(edit, &QPushButton::clicked, this, [this] {
      const qint64 id = selected_document();
      if (id <= 0) return ui().info(this, "提示", "请先选中一条文书");
      edit_document(id);
    });
    connect(del, &QPushButton::clicked, this, &DocsPage::delete_selected_document);
    row->addWidget(print);
    row->addWidget(edit);
    row->addWidget(del);
  }
  column->addLayout(row);
  list_table_ = new RecordTable({{"编号", 55},
                                 {"日期", 100},
                                 {"类型", 60},
                                 {"标题", 180},
                                 {"当事人", 90},
                                 {"文号", 110},
                                 {"状态", 70},
                                 {"户籍", 70}},
                                panel);
  list_table_->setObjectName("docs_table");
  connect(list_table_, &RecordTable::row_opened, this, [this](int row) {
    // The table is filled from documents_ in the same order, so the row number is also the index;
    // the check covers a row outside the loaded documents.
    if (row >= 0 && row < documents_.size()) print_document(id_of(documents_.at(row).toObject()));
  });
  column->addWidget(list_table_, 1);
  return panel;
}

void DocsPage::load_list() {
  // These two lists match the entries of the filter boxes by position: "已开具" is index 1 and sends
  // "issued", and the first entry sends an empty value. A new entry has to be added in both places
  // at the same position.
  static const QStringList statuses = {"", "issued", "draft"};
  static const QStringList kinds = {"", "cert", "draft"};
  const Params params{{"q", list_search_->text().trimmed()},
                      {"status", statuses.value(list_status_->currentIndex())},
                      {"kind", kinds.value(list_kind_->currentIndex())}};
  api().get("/api/portal/docs", params, this, list_answers_.newest([this](const ApiResult& r) {
    if (!r.ok) return ui().error(this, kTitle, r.error);
    // Kept beside the table for opening a row. A failed load returns above and leaves both as they
    // were.
    documents_ = r.items();
    QList<QStringList> rows;
    for (const auto& v : documents_) {
      const QJsonObject d = v.toObject();
      // The id must stay in the first column, because selected_document reads it from there. For
      // kind and status one value is tested and anything else falls to the other text.
      rows << QStringList{text_of(d, "id"),
                          text_of(d, "doc_date"),
                          text_of(d, "kind") == "draft" ? "起草" : "证明",
                          text_of(d, "title"),
                          text_of(d, "party_name"),
                          text_of(d, "doc_no"),
                          text_of(d, "status") == "issued" ? "已开具" : "草稿",
                          id_of(d, "resident_id") > 0 ? "已关联" : ""};
    }
    list_table_->set_rows(rows);
    emit list_loaded();
  }));
}

// Gives 0 when no row is selected, and also when the cell holds no number, so callers test for `id
// <= 0`.
qint64 DocsPage::selected_document() const {
  const int row = list_table_->selected_row();
  return row < 0 ? 0 : list_table_->cell_text(row, 0).toLongLong();
}

void DocsPage::delete_selected_document() {
  const qint64 id = selected_document();
  if (id <= 0) return ui().info(this, "提示", "请先选中一条文书");
  // Both the question and the request answer later, so the page is held through a QPointer and
  // checked before the request is sent.
  QPointer<DocsPage> self(this);
  ui().confirm(this, "确认", "确定删除此文书？", [self, id](bool yes) {
    if (!yes || !self) return;
    api().del("/api/portal/docs/" + QString::number(id), self, [self](const ApiResult& r) {
      if (!r.ok) return ui().error(self, "失败", r.error);
      self->load_list();
    });
  });
}

void DocsPage::edit_document(qint64 id) {
  api().get("/api/portal/docs/" + QString::number(id), {}, this, [this](const ApiResult& r) {
    if (!r.ok) return ui().error(this, "失败", r.error);
    open_for_edit(r.object());
  });
}

// Sets the edit state that issue() and save_composed() look at, then fills one of two panels: the
// compose boxes for kind "draft", or else the template's form.
void DocsPage::open_for_edit(const QJsonObject& doc) {
  editing_id_ = id_of(doc);
  editing_no_ = text_of(doc, "doc_no");
  // The linked resident's own name is preferred for the link label; the party name in the document
  // stands in when it is missing.
  const QString resident_name = doc.value("resident").toObject().value("name").toString();
  set_link(id_of(doc, "resident_id"), resident_name.isEmpty() ? text_of(doc, "party_name") : resident_name);
  if (text_of(doc, "kind") == "draft") {
    compose_title_->setText(text_of(doc, "title"));
    compose_party_->setText(text_of(doc, "party_name"));
    compose_id_card_->setText(text_of(doc, "id_card"));
    compose_date_->setText(text_of(doc, "doc_date"));
    compose_body_->setPlainText(text_of(doc, "body_text"));
    mode_ = Mode::compose;
    modes_->button(static_cast<int>(Mode::compose))->setChecked(true);
    panels_->setCurrentIndex(static_cast<int>(Mode::compose));
    return;
  }
  // A certificate: its template's form, filled with its values, once the
  // templates are in (they are loaded again when the template is not known).
  const QString key = text_of(doc, "template_key");
  const QJsonObject fields = doc.value("fields").toObject();
  const QString date = text_of(doc, "doc_date");
  // Captures its values by copy, because it may run only after the templates have arrived, when
  // `doc` is no longer valid.
  auto show = [this, key, fields, date] {
    // If the template is still unknown after the reload, the current one stays and takes those
    // values whose keys or labels it shares.
    if (!template_of(key).isEmpty()) current_key_ = key;
    // Must be set before build_issue_form, which would otherwise save the text of the old form and
    // show that instead.
    pending_fields_ = fields;
    pending_date_ = date;
    mode_ = Mode::issue;
    modes_->button(static_cast<int>(Mode::issue))->setChecked(true);
    panels_->setCurrentIndex(static_cast<int>(Mode::issue));
    {
      // The form is built once by the call below, and not a second time through
      // currentIndexChanged.
      const QSignalBlocker quiet(template_choice_);
      template_choice_->setCurrentIndex(std::max(0, template_choice_->findData(current_key_)));
    }
    build_issue_form();
  };
  if (!template_of(key).isEmpty()) return show();
  // Shared with the lambda so that it can cut its own connection on the first signal. If it stayed
  // connected, each later reload of the templates would put this document's values back over the
  // user's work.
  auto once = std::make_shared<QMetaObject::Connection>();
  *once = connect(this, &DocsPage::templates_loaded, this, [this, once, show] {
    disconnect(*once);
    show();
  });
  load_templates();
}

// Fetches the document, writes it as a local page and opens that page. An empty path means that
// writing failed, with the reason in `error`; `printed` is sent only after the page could be
// opened.
void DocsPage::print_document(qint64 id) {
  api().get("/api/portal/docs/" + QString::number(id), {}, this, [this](const ApiResult& r) {
    if (!r.ok) return ui().error(this, "打印失败", r.error);
    QString error;
    const QString path = write_document_page(r.object(), &error);
    if (path.isEmpty()) return ui().error(this, "打印失败", error);
    if (!ui().open_url(QUrl::fromLocalFile(path)))
      return ui().error(this, "打印失败", "无法打开浏览器：" + path);
    emit printed(path);
  });
}

// ---- the templates panel ---------------------------------------------------------

QWidget* DocsPage::build_templates_panel() {
  auto* panel = new QWidget(this);
  panel->setObjectName("panel_templates");
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  auto* hint =
      caption("内置模板不可删；可自制模板，或上传 Excel（第1行=字段名，可选第2行「正文」+模板内容）", panel);
  hint->setWordWrap(true);
  row->addWidget(hint, 1);
  if (ws_.user().can_write()) {
    auto* excel = bar_button("Excel建模板", "template_excel", light_button_style(), panel);
    auto* add = bar_button("新建模板", "template_add", dark_button_style(), panel);
    auto* edit = bar_button("编辑", "template_edit", light_button_style(), panel);
    auto* del = bar_button("删除", "template_delete", destructive_button_style(), panel);
    connect(excel, &QPushButton::clicked, this, &DocsPage::create_template_from_excel);
    connect(add, &QPushButton::clicked, this, [this] {
      // The empty template makes the dialog start a new one.
      open_doc_template_form(ws_, {}, [self = QPointer(this)] {
        if (self) self->load_templates();
      });
    });
    connect(edit, &QPushButton::clicked, this, &DocsPage::edit_selected_template);
    connect(del, &QPushButton::clicked, this, &DocsPage::delete_selected_template);
    for (QPushButton* b : {excel, add, edit, del}) row->addWidget(b);
  }
  column->addLayout(row);
  template_table_ =
      new RecordTable({{"代号", 110}, {"名称", 220}, {"文号前缀", 90}, {"来源", 70}, {"字段数", 70}}, panel);
  template_table_->setObjectName("template_table");
  // Connected for users without write access too, which is why edit_selected_template checks the
  // right itself.
  connect(template_table_, &RecordTable::row_opened, this, [this](int) { edit_selected_template(); });
  column->addWidget(template_table_, 1);
  return panel;
}

void DocsPage::fill_template_table() {
  QList<QStringList> rows;
  for (const auto& v : templates_) {
    const QJsonObject t = v.toObject();
    // The key stands in the first column because selected_template looks the template up by that
    // text.
    rows << QStringList{text_of(t, "key"), text_of(t, "title"), text_of(t, "prefix"),
                        truthy(t.value("builtin")) ? "内置" : "自制",
                        QString::number(t.value("fields").toArray().size())};
  }
  template_table_->set_rows(rows);
}

// Goes by key and not by row number, and returns an empty object both for no selection and for a
// key that is no longer loaded.
QJsonObject DocsPage::selected_template() const {
  const int row = template_table_->selected_row();
  return row < 0 ? QJsonObject() : template_of(template_table_->cell_text(row, 0));
}

void DocsPage::edit_selected_template() {
  if (!ws_.user().can_write()) return;
  const QJsonObject t = selected_template();
  if (t.isEmpty()) return ui().info(this, "提示", "请先选中模板");
  if (truthy(t.value("builtin")))
    return ui().info(this, "提示", "内置模板不可编辑；可新建自制模板，或用 Excel 导入");
  open_doc_template_form(ws_, t, [self = QPointer(this)] {
    if (self) self->load_templates();
  });
}

void DocsPage::delete_selected_template() {
  const QJsonObject t = selected_template();
  if (t.isEmpty()) return ui().info(this, "提示", "请先选中模板");
  if (truthy(t.value("builtin"))) return ui().info(this, "提示", "内置模板不可删除");
  // Templates are chosen by key but deleted by their numeric id, which is taken now so that a
  // reload during the question cannot change the target.
  const qint64 id = id_of(t);
  QPointer<DocsPage> self(this);
  ui().confirm(this, "确认", "删除自制模板「" + text_of(t, "title") + "」？", [self, id](bool yes) {
    if (!yes || !self) return;
    api().del("/api/portal/docs/templates/" + QString::number(id), self, [self](const ApiResult& r) {
      if (!r.ok) return ui().error(self, "失败", r.error);
      self->load_templates();
    });
  });
}

void DocsPage::create_template_from_excel() {
  const QString path = ui().open_file_name(this, "选择 Excel（第1行字段名）", "Excel (*.xlsx);;所有文件 (*)");
  // Cancelling the file choice ends here, before the naming dialog opens.
  if (path.isEmpty()) return;
  open_excel_template_form(ws_, path, [self = QPointer(this)] {
    if (self) self->load_templates();
  });
}

Page* make_docs_page(const PageContext& context) { return new DocsPage(context.ws, context.parent); }

}  // namespace tamsu::client
