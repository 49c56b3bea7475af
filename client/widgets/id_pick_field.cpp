/*
 * Names the id typed into an entry and lets the user pick one from a dialog instead. Every change
 * of the entry passes through entry_changed, which answers from a cache of known ids or starts a
 * short timer, after which look_up asks the service. The picker fetches its list either page by
 * page or once as a whole, and both ways end in show_page, which fills the table. A chosen record
 * returns through a callback to set_id, so its name is cached and shown without a further request.
 */
#include "client/widgets/id_pick_field.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/widgets/record_table.h"

namespace tamsu::client {

namespace {

constexpr int kLookupDelayMs = 250;  // typing an id looks it up once the keys rest
constexpr const char* kLooking = "查找中…";

QPushButton* small_button(const QString& text, const QString& name, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setFixedHeight(34);
  b->setFont(font_ui(12));
  b->setStyleSheet(light_button_style());
  b->setCursor(Qt::PointingHandCursor);
  // Push buttons in a dialog are auto-default in Qt, so Enter in an entry could press one of these
  // without this line.
  b->setAutoDefault(false);
  return b;
}

// One key whose text contains the query is enough, upper or lower case alike; an empty query lets
// every record through.
bool matches(const QJsonObject& record, const QStringList& keys, const QString& query) {
  if (query.isEmpty()) return true;
  for (const QString& key : keys)
    if (value_text(record.value(key)).contains(query, Qt::CaseInsensitive)) return true;
  return false;
}

}  // namespace

// ---- the field -----------------------------------------------------------------

IdPickField::IdPickField(const PickKind& kind, const QString& key, QWidget* parent)
    : QWidget(parent), kind_(kind) {
  setObjectName(key + "_pick");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  entry_ = new QLineEdit(this);
  entry_->setObjectName(key);
  entry_->setFixedHeight(34);
  entry_->setFixedWidth(110);
  entry_->setFont(font_ui(12));
  entry_->setStyleSheet(entry_style());
  choose_ = small_button("选择…", key + "_choose", this);
  what_ = new QLabel(this);
  what_->setObjectName(key + "_what");
  what_->setFont(font_ui(11));
  what_->setWordWrap(true);
  what_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row->addWidget(entry_);
  row->addWidget(choose_);
  row->addWidget(what_, 1);
  say({}, "muted");

  lookup_timer_.setSingleShot(true);
  connect(&lookup_timer_, &QTimer::timeout, this, [this] { look_up(); });
  connect(entry_, &QLineEdit::textChanged, this, [this] { entry_changed(); });
  connect(choose_, &QPushButton::clicked, this, [this] { open_picker(); });
}

QString IdPickField::what() const { return what_->text(); }

qint64 IdPickField::id() const {
  const auto v = read_whole(entry_->text());
  // Zero and negative numbers are treated like unreadable text: all of them give 0, meaning no id.
  return v && *v > 0 ? *v : 0;
}

void IdPickField::set_id(qint64 id, const QJsonObject& record) {
  // Cached before the entry changes, because setText below triggers entry_changed, which then
  // finds the name at once and sends no lookup.
  if (id > 0 && !record.isEmpty()) known_.insert(id, kind_.describe(record));
  const QString text = id > 0 ? QString::number(id) : QString();
  // Setting the same text again emits no textChanged, so the line beside the entry has to be
  // refreshed directly; otherwise a newly given record would not show.
  if (entry_->text() == text)
    entry_changed();
  else
    entry_->setText(text);
}

void IdPickField::set_empty_text(const QString& text) {
  empty_text_ = text;
  if (entry_->text().trimmed().isEmpty()) say(empty_text_, "muted");
}

void IdPickField::set_read_only(bool read_only) {
  entry_->setReadOnly(read_only);
  // Hidden as well, since the picker writes through set_id and a read-only entry does not stop
  // that.
  choose_->setVisible(!read_only);
}

void IdPickField::say(const QString& text, const char* tone) {
  what_->setText(text);
  what_->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(C(tone)));
  // The passing "查找中…" is not announced; listeners hear only what was settled: a name, an error or
  // the empty text.
  if (text != kLooking) emit described(text);
}

// Empty text, a bad number and a cached id are settled on the spot; only an unknown id waits for
// the timer. Typing 1, 2, 3 with less than 250 ms between keys restarts the timer each time, so at
// most one lookup goes out, for 123.
void IdPickField::entry_changed() {
  lookup_timer_.stop();
  // Done before anything is said of the new text, so that the answer to a lookup for the old text
  // does not replace it.
  lookups_.forget();
  const QString text = entry_->text().trimmed();
  if (text.isEmpty()) return say(empty_text_, "muted");
  const qint64 id = this->id();
  if (id <= 0) return say("请填写数字编号", "danger");
  if (known_.contains(id)) return say(known_.value(id), "ink");
  say(kLooking, "muted");
  lookup_timer_.start(kLookupDelayMs);
}

void IdPickField::look_up() {
  const qint64 id = this->id();
  if (id <= 0) return;
  if (kind_.record_path) {
    api().get(kind_.record_path(id), kind_.fixed_params, this,
              lookups_.newest([this, id](const ApiResult& r) {
                if (r.ok) {
                  const QString text = kind_.describe(r.object().value(kind_.record_key).toObject());
                  // Only successes are cached. After a failure, typing the id again asks the
                  // service again.
                  known_.insert(id, text);
                  return say(text, "ink");
                }
                say(r.status == 404 ? QStringLiteral("未找到") : r.error, "danger");
              }));
    return;
  }
  // A kind answered whole: the id is one of its records, or none.
  api().get(kind_.route, kind_.fixed_params, this, lookups_.newest([this, id](const ApiResult& r) {
    if (!r.ok) return say(r.error, "danger");
    for (const auto& v : r.items()) {
      const QJsonObject o = v.toObject();
      // The whole list is cached, not just the id asked for, so other ids from it are named later
      // without a request.
      known_.insert(id_of(o), kind_.describe(o));
    }
    if (known_.contains(id)) return say(known_.value(id), "ink");
    say("未找到", "danger");
  }));
}

void IdPickField::open_picker() {
  // The picker's callback can outlive the field, so it holds a weak pointer and does nothing once
  // the field is gone.
  QPointer<IdPickField> field(this);
  auto* picker = new IdPicker(this, kind_, [field](const QJsonObject& record) {
    if (!field) return;
    const qint64 id = id_of(record);
    // Filled in before `picked` is emitted, so a handler that reads the field finds the new id
    // there.
    field->set_id(id, record);
    emit field->picked(id);
  });
  picker->window()->show();
  // The search entry is still empty, so this loads the first page of the unfiltered list.
  picker->search();
}

IdPickField* add_id_pick(QVBoxLayout* layout, const QString& label, const QString& key,
                         const PickKind& kind) {
  layout->addWidget(field_label(label));
  auto* field = new IdPickField(kind, key);
  layout->addWidget(field);
  return field;
}

// ---- the picker ----------------------------------------------------------------

IdPicker::IdPicker(QWidget* over, const PickKind& kind, std::function<void(const QJsonObject&)> chosen)
    : kind_(kind), chosen_(std::move(chosen)) {
  shell_ = dialog_shell_over(over, "选择" + kind_.noun, "680x580");
  // As a child of the dialog the picker is deleted along with it, which is why open_picker keeps
  // no pointer to delete.
  setParent(shell_.win);
  setObjectName("id_picker");
  QVBoxLayout* layout = shell_.layout;

  auto* search_row = new QWidget;
  auto* search_layout = new QHBoxLayout(search_row);
  search_layout->setContentsMargins(8, 6, 8, 6);
  search_ = new QLineEdit;
  search_->setObjectName("pick_search");
  search_->setPlaceholderText(kind_.search_hint);
  search_->setFixedHeight(34);
  search_->setFont(font_ui(12));
  search_->setStyleSheet(entry_style());
  auto* query = small_button("查询", "pick_query", search_row);
  search_layout->addWidget(search_, 1);
  search_layout->addWidget(query);
  layout->addWidget(search_row);
  connect(query, &QPushButton::clicked, this, [this] { search(); });
  connect(search_, &QLineEdit::returnPressed, this, [this] { search(); });

  table_ = new RecordTable(kind_.columns);
  table_->setObjectName("pick_table");
  table_->setMinimumHeight(300);
  layout->addWidget(table_, 1);
  connect(table_, &RecordTable::row_opened, this, [this](int row) { choose(row); });

  status_ = new QLabel;
  status_->setObjectName("pick_status");
  status_->setFont(font_ui(12));
  status_->setWordWrap(true);
  status_->setContentsMargins(10, 6, 10, 0);
  status_->hide();
  layout->addWidget(status_);

  auto* paging = new QWidget;
  auto* paging_layout = new QHBoxLayout(paging);
  paging_layout->setContentsMargins(8, 6, 8, 0);
  prev_ = small_button("上一页", "pick_prev", paging);
  next_ = small_button("下一页", "pick_next", paging);
  page_label_ = new QLabel(paging);
  page_label_->setObjectName("pick_page");
  page_label_->setFont(font_ui(11));
  page_label_->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
  paging_layout->addWidget(prev_);
  paging_layout->addWidget(page_label_);
  paging_layout->addWidget(next_);
  paging_layout->addStretch(1);
  layout->addWidget(paging);
  // Both stay off until show_page knows the page and the total.
  prev_->setEnabled(false);
  next_->setEnabled(false);
  connect(prev_, &QPushButton::clicked, this, [this] { go_to(page_ - 1); });
  connect(next_, &QPushButton::clicked, this, [this] { go_to(page_ + 1); });

  QPushButton* pick = primary_button(shell_.footer, "选定");
  // Enter in the search searches; it never picks whatever row is selected.
  pick->setAutoDefault(false);
  connect(pick, &QPushButton::clicked, this, [this] { choose(table_->selected_row()); });
  search_->setFocus();
}

// Rounds up, and gives at least 1: 41 records make (41 + 19) / 20 = 3 pages, while 0 records still
// make page 1 of 1.
int IdPicker::pages() const { return std::max(1, (total_ + kPageSize - 1) / kPageSize); }

void IdPicker::search() { go_to(1, search_->text().trimmed()); }

// Pages through the search on screen, not through text typed since but not yet searched for.
void IdPicker::go_to(int page) { go_to(page, query_); }

void IdPicker::go_to(int page, const QString& query) {
  if (page < 1) return;
  if (!kind_.searched_by_service) {
    // With the whole list in memory, filtering and paging need no request. Any request under way
    // is forgotten, so the flag it would have cleared is cleared here.
    if (all_loaded_) {
      answers_.forget();
      searching_ = false;
      return show_local(query, page);
    }
    searching_ = true;
    api().get(kind_.route, kind_.fixed_params, this, answers_.newest([this, query, page](const ApiResult& r) {
      searching_ = false;
      if (!r.ok) return show_failure(r.error);
      all_ = r.items();
      all_loaded_ = true;
      show_local(query, page);
    }));
    return;
  }
  Params params = kind_.fixed_params;
  params << qMakePair(QString("q"), query) << qMakePair(QString("page"), QString::number(page))
         << qMakePair(QString("page_size"), QString::number(kPageSize));
  searching_ = true;
  api().get(kind_.route, params, this, answers_.newest([this, query, page](const ApiResult& r) {
    searching_ = false;
    if (!r.ok) return show_failure(r.error);
    // Taken over only on success: after a failed search the table keeps its old rows, and the page
    // buttons still walk the query those rows came from.
    query_ = query;
    show_page(r.items(), r.object().value("total").toInt(), page);
  }));
}

void IdPicker::show_local(const QString& query, int page) {
  QJsonArray found;
  for (const auto& v : all_)
    if (matches(v.toObject(), kind_.search_keys, query)) found.append(v);
  query_ = query;
  QJsonArray shown;
  // Page 3 starts at index 40; with 45 matches it shows 40 to 44. A page past the end comes out
  // empty.
  const int first = (page - 1) * kPageSize;
  for (int i = first; i < found.size() && i < first + kPageSize; ++i) shown.append(found[i]);
  show_page(shown, static_cast<int>(found.size()), page);
}

void IdPicker::show_page(const QJsonArray& items, int total, int page) {
  // Kept in the order of the table's rows, because choose uses the row number as an index into it.
  items_ = items;
  total_ = total;
  page_ = page;
  QList<QStringList> rows;
  for (const auto& v : items_) rows << kind_.cells(v.toObject());
  table_->set_rows(rows);
  page_label_->setText(QStringLiteral("第 %1/%2 页 · 共 %3 条").arg(page_).arg(pages()).arg(total_));
  prev_->setEnabled(page_ > 1);
  next_->setEnabled(page_ < pages());
  if (total_ == 0) {
    status_->setText("没有找到匹配的" + kind_.noun);
    status_->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
  }
  status_->setVisible(total_ == 0);
  emit shown();
}

// Changes only the status line; rows, page and total stay as they were. The next page that has
// records hides the message again.
void IdPicker::show_failure(const QString& error) {
  status_->setText(error);
  status_->setStyleSheet(QStringLiteral("color:%1;").arg(C("danger")));
  status_->show();
  emit shown();
}

void IdPicker::choose(int row) {
  // A row outside the page shown picks nothing: the user gets a hint and the dialog stays open.
  if (row < 0 || row >= items_.size()) return ui().info(shell_.win, "提示", "请先在列表中选择" + kind_.noun);
  const QJsonObject record = items_[row].toObject();
  // Record and callback are copied first because the picker is a child of the window: if closing
  // deletes the window, the members go with it. Nothing after close() may read a member.
  const auto chosen = chosen_;
  shell_.win->close();
  if (chosen) chosen(record);
}

}  // namespace tamsu::client
