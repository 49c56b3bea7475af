/*
 * Runs the dialog in which a user searches for a resident or household, picks one row, fills in
 * some extra fields and sends both as one POST. PickAndFill owns the widgets, the search and the
 * sending, while the `body` function of the given ResidentPick decides what is sent. The two
 * functions for special archives build that pick from an archive definition, and pick_resident
 * takes one that is ready. A search fills items_ and the table together; confirming finds the
 * chosen row's record in items_ again, has `body` combine it with the field texts, and after a
 * success closes, reloads and calls `after`.
 */
#include "client/pages/archives/pick_and_fill.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "client/core/field_warnings.h"
#include "client/core/form_choices.h"
#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/pages/archives/special_archives.h"
#include "client/widgets/dialog_shell.h"
#include "client/widgets/input_habits.h"

namespace tamsu::client {

namespace {

// Used twice: archive_fields passes it as the explicit choices of service_status, and
// closed_set_of offers it to a pick that names that field without choices.
const QStringList kVeteranStatuses = {"退役军人", "现役军人"};
const QStringList kGenders = {"男", "女", "未知"};

// The archive fields whose values form a closed set, offered as a fixed
// choice (the first value chosen at first); nothing for a typed field.
const QStringList* closed_set_of(const QString& field) {
  // The leading empty string puts a blank first item in the box, so nothing is preselected. The
  // list is static because the caller receives a pointer to it.
  static const QStringList kSupportTypes = QStringList{QString()} + tekun_support_types();
  if (field == "service_status") return &kVeteranStatuses;
  if (field == "party_status") return &party_statuses();
  // Empty until chosen: the service keeps an extreme-poverty household
  // without its way of support as well.
  if (field == "support_type") return &kSupportTypes;
  // A null pointer makes the constructor build a text entry.
  return nullptr;
}

using LabelFn = std::function<QString(const QJsonObject&)>;

QString text_of(const QJsonObject& o, const char* key) { return value_text(o.value(key)); }

// Created with `new` and handed to its own window, so callers neither keep nor delete it.
// Everything it needs later is copied in, apart from the workspace, which is held by reference and
// must outlive the dialog.
class PickAndFill : public QObject {
 public:
  // `list_path` lists the records to pick from, each shown by `label_fn`.
  PickAndFill(Workspace& ws, ResidentPick pick, const QString& list_path, LabelFn label_fn)
      : ws_(ws), pick_(std::move(pick)), list_path_(list_path), label_fn_(std::move(label_fn)) {
    shell_ = dialog_shell(ws, pick_.title, pick_.size);
    // From here the window owns this object. It is also the context of the connections and
    // requests below.
    setParent(shell_.win);
    QVBoxLayout* layout = shell_.layout;

    auto* hint = new QLabel(pick_.hint);
    hint->setObjectName("pick_hint");
    hint->setWordWrap(true);
    hint->setFont(font_ui(12));
    hint->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
    hint->setContentsMargins(10, 8, 0, 4);
    layout->addWidget(hint);

    auto* search_row = new QWidget;
    auto* search_layout = new QHBoxLayout(search_row);
    search_layout->setContentsMargins(0, 0, 0, 0);
    search_ = new QLineEdit;
    search_->setObjectName("search");
    search_->setPlaceholderText(pick_.search_placeholder);
    search_->setFixedHeight(34);
    search_->setStyleSheet(entry_style());
    auto* find = new QPushButton(pick_.search_button);
    find->setStyleSheet(light_button_style());
    find->setFixedHeight(34);
    search_layout->addWidget(search_, 1);
    search_layout->addWidget(find);
    layout->addWidget(search_row);
    connect(find, &QPushButton::clicked, this, [this] { search(); });
    connect(search_, &QLineEdit::returnPressed, this, [this] { search(); });
    mark_search_field(search_);

    table_ = new QTableWidget(0, 1);
    table_->setObjectName("pick_table");
    table_->setHorizontalHeaderLabels({pick_.table_heading});
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(28);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setStyleSheet(table_style());
    // Seven rows at the 28 pixels set above plus 40 for the rest, 236 in all; longer results
    // scroll.
    table_->setFixedHeight(7 * 28 + 40);
    layout->addWidget(table_);

    // A field's widget is chosen in this order: the pick's own choices, then a closed set known
    // for the key, then a text entry. Keys have to be distinct within one pick, because fields_
    // keeps one widget per key.
    for (const PickField& f : pick_.fields) {
      if (f.choices.isEmpty()) {
        if (const QStringList* values = closed_set_of(f.key)) {
          fields_.insert(f.key, add_choice(layout, f.label, f.key, *values, 480));
          continue;
        }
        QLineEdit* entry = add_entry(layout, f.label, f.key, 480);
        fields_.insert(f.key, entry);
        // These warnings are attached to the entry only; confirm does not consult them before
        // sending.
        if (f.key == "id_card") add_field_warning(layout, entry, id_card_warning_of);
        if (f.key == "phone") add_field_warning(layout, entry, phone_warning_of);
        continue;
      }
      QComboBox* choice = add_choice(layout, f.label, f.key, f.choices, 480);
      // findText gives -1 for a text that is not offered, and the max turns that into 0, so an
      // unknown `initial` falls back to the first choice instead of leaving the box without a
      // selection.
      if (!f.initial.isEmpty()) choice->setCurrentIndex(std::max(0, choice->findText(f.initial)));
      fields_.insert(f.key, choice);
    }

    confirm_ = primary_button(shell_.footer, pick_.confirm);
    connect(confirm_, &QPushButton::clicked, this, [this] { confirm(); });
    shell_.win->show();
    // Runs last because the answer fills table_. With the search box still empty it asks for the
    // first 50 records, so the user has rows to pick from without typing.
    search();
  }

 private:
  Workspace& ws_;
  ResidentPick pick_;
  QString list_path_;
  LabelFn label_fn_;
  DialogShell shell_;
  QLineEdit* search_ = nullptr;
  QTableWidget* table_ = nullptr;
  // By field key. Each widget is a QComboBox or a QLineEdit; confirm casts on that assumption, so
  // a third kind of widget needs its own branch there.
  QMap<QString, QWidget*> fields_;
  QPushButton* confirm_ = nullptr;
  QJsonArray items_;  // the last search's results
  LatestAnswer searches_;

  void search() {
    // Only the search sent last fills the table.
    api().get(list_path_,
              {{"q", search_->text().trimmed()}, {"page", "1"}, {"page_size", "50"}, {"online", "true"}},
              this, searches_.newest([this](const ApiResult& r) {
                // A failed search returns before anything is touched, so the previous rows stay
                // and can still be confirmed.
                if (!r.ok) return ui().error(shell_.win, "错误", r.error);
                // Replaced in the same step as the rows, which keeps each row's id findable in
                // items_ when confirm looks for it.
                items_ = r.items();
                table_->setRowCount(0);
                for (const auto& v : items_) {
                  const QJsonObject item = v.toObject();
                  const int row = table_->rowCount();
                  table_->insertRow(row);
                  auto* cell = new QTableWidgetItem(label_fn_(item));
                  // The label is for reading only. The id stored here is what ties the row to its
                  // record, so labels may repeat.
                  cell->setData(Qt::UserRole, id_of(item));
                  table_->setItem(row, 0, cell);
                }
              }));
  }

  // Checks happen in order: a row is chosen, its record is found, `body` reports no error. Each
  // failure shows a message and leaves the dialog open with its entries intact.
  void confirm() {
    const QList<QTableWidgetItem*> picked = table_->selectedItems();
    if (picked.isEmpty()) return ui().warning(shell_.win, "提示", pick_.no_pick);
    // The table has one column and allows one selected row, so the first selected item is the
    // whole selection.
    const qint64 id = picked.first()->data(Qt::UserRole).toLongLong();
    QJsonObject item;
    for (const auto& v : items_)
      if (id_of(v.toObject()) == id) item = v.toObject();
    if (item.isEmpty()) return ui().warning(shell_.win, "提示", pick_.not_found);

    QMap<QString, QString> values;
    for (auto it = fields_.begin(); it != fields_.end(); ++it) {
      if (auto* choice = qobject_cast<QComboBox*>(it.value()))
        values.insert(it.key(), choice->currentText().trimmed());
      else
        values.insert(it.key(), static_cast<QLineEdit*>(it.value())->text().trimmed());
    }

    QString error;
    const QJsonObject body = pick_.body(item, values, &error);
    if (!error.isEmpty()) return ui().error(shell_.win, "失败", error);
    // Disabled only once the local checks have passed, and enabled again only when the request
    // fails, so a second click cannot file the record twice while the first is under way.
    confirm_->setEnabled(false);
    api().post(pick_.route, body, this, [this, item](const ApiResult& r) {
      if (!r.ok) {
        confirm_->setEnabled(true);
        return ui().error(shell_.win, "失败", r.error);
      }
      // This object is a child of the window, so its members may go when the window closes. The
      // workspace, the reload list and the callback are therefore taken into locals before
      // close().
      Workspace& ws = ws_;
      const QStringList reloads = pick_.reloads;
      const auto after = pick_.after;
      shell_.win->close();
      for (const QString& kind : reloads) ws.reload_list(kind);
      if (after) after(item);
    });
  }
};

QString resident_label(const QJsonObject& r) {
  return "#" + text_of(r, "id") + " " + text_of(r, "name") + " " + text_of(r, "id_card") + " " +
         text_of(r, "phone");
}

// The archive's own fields as the picker asks them.
QList<PickField> archive_fields(const Labels& fields) {
  QList<PickField> out;
  // An empty choices list leaves the decision to closed_set_of, which is how party_status and
  // support_type still become fixed choices.
  for (const auto& [field, label] : fields)
    out << PickField{field, label, field == "service_status" ? kVeteranStatuses : QStringList{}};
  return out;
}

// Fills in what resident and household archives have in common. `body` stays unset, and the caller
// must assign it before the dialog opens, because confirm calls it without a test.
ResidentPick archive_pick(const SpecialArchive& archive) {
  const ListDef& def = archive.list;
  ResidentPick pick;
  pick.title = def.add_label + " → " + def.title;
  pick.fields = archive_fields(archive.fields);
  pick.route = def.list_route();
  pick.reloads = {def.kind, "residents", "households"};
  return pick;
}

// Lets a blank date travel as JSON null instead of an empty string.
QJsonValue text_or_null(const QString& s) {
  return s.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s);
}

// The heading of a field in messages: its label without the hint in
// brackets.
QString short_label(const QString& label) {
  // "入伍时间(YYYY-MM-DD)" has its bracket at index 4 and becomes "入伍时间". Without a bracket the index
  // is -1 and the label is returned whole, as it is when the bracket comes first.
  const int bracket = label.indexOf('(');
  return bracket > 0 ? label.left(bracket) : label;
}

}  // namespace

void pick_resident(Workspace& ws, const ResidentPick& pick) {
  new PickAndFill(ws, pick, "/api/residents", resident_label);
}

void pick_resident_special(Workspace& ws, const SpecialArchive& archive, const QJsonObject& force_extra,
                           std::function<void()> after) {
  ResidentPick pick = archive_pick(archive);
  // Copied so that the body function, which runs when the user confirms, does not depend on the
  // caller's reference.
  const Labels fields = archive.fields;
  pick.body = [fields, force_extra, team_type = archive.team_type](
                  const QJsonObject& r, const QMap<QString, QString>& extras, QString*) {
    const QString gender = text_of(r, "gender");
    // The identity comes from the picked resident. A gender outside kGenders, or a missing one, is
    // sent as 未知.
    QJsonObject body{
        {"resident_id", id_of(r)},          {"name", text_of(r, "name")},
        {"id_card", text_of(r, "id_card")}, {"phone", text_of(r, "phone")},
        {"address", text_of(r, "address")}, {"gender", kGenders.contains(gender) ? gender : "未知"}};
    for (const auto& [field, label] : fields) {
      const QString v = extras.value(field);
      body[field] = field.endsWith("date") ? text_or_null(v) : QJsonValue(v);
    }
    if (!team_type.isEmpty()) body["team_type"] = team_type;
    // Written last, since assigning to an existing key replaces its value.
    for (auto it = force_extra.begin(); it != force_extra.end(); ++it) body[it.key()] = it.value();
    return body;
  };
  // Wrapped only when given: a wrapper around an empty function would pass the dialog's test of
  // `after` and throw when called.
  if (after) pick.after = [after](const QJsonObject&) { after(); };
  pick_resident(ws, pick);
}

void pick_household_special(Workspace& ws, const SpecialArchive& archive) {
  ResidentPick pick = archive_pick(archive);
  const Labels fields = archive.fields;
  pick.body = [fields](const QJsonObject& h, const QMap<QString, QString>& extras, QString* error) {
    // The house's own address is preferred, and the general one is used only when that is empty.
    QString address = text_of(h, "house_address");
    if (address.isEmpty()) address = text_of(h, "address");
    // Going through QVariant accepts a number or numeric text; anything else becomes 0 and is sent
    // as 1. An archive that asks for member_count itself replaces this value in the loop below.
    const qint64 members = h.value("member_count").toVariant().toLongLong();
    QJsonObject body{{"household_id", id_of(h)},
                     {"head_name", text_of(h, "head_name")},
                     {"id_card", text_of(h, "id_card")},
                     {"phone", text_of(h, "phone")},
                     {"address", address},
                     {"member_count", members > 0 ? members : 1}};
    for (const auto& [field, label] : fields) {
      const QString v = extras.value(field);
      if (field.endsWith("amount")) {
        // An empty amount counts as 0. Text that cannot be read, say "abc" for "月保障金", sets the
        // error 「月保障金」请填写数字：abc, and confirm then sends nothing.
        const auto amount = v.isEmpty() ? std::optional<double>(0) : read_decimal(v);
        if (!amount) {
          *error = "「" + short_label(label) + "」请填写数字：" + v;
          return QJsonObject{};
        }
        body[field] = *amount;
      } else if (field == "member_count") {
        const auto count = v.isEmpty() ? std::optional<qint64>(1) : read_whole(v);
        if (!count) {
          *error = "「" + short_label(label) + "」请填写整数：" + v;
          return QJsonObject{};
        }
        body[field] = *count;
      } else if (field.endsWith("date")) {
        // Tested after the amount and count rules, so only the remaining keys reach it.
        body[field] = text_or_null(v);
      } else if (v.isEmpty() &&
                 (field == "id_card" || field == "phone" || field == "address" || field == "head_name")) {
        // Left empty: the household's own value stays.
      } else {
        body[field] = v;
      }
    }
    return body;
  };
  new PickAndFill(ws, pick, "/api/households", [](const QJsonObject& h) {
    return "#" + text_of(h, "id") + " " + text_of(h, "household_no") + " " + text_of(h, "head_name") + " " +
           text_of(h, "house_address");
  });
}

}  // namespace tamsu::client
