/*
 * Builds a dialog from key/label tables, fills it from a flat JSON record and turns it back into
 * the body of a POST or PUT. An edit starts with a fetch whose nested archives are flattened into
 * the form's keys, and that record stays at hand so values without a widget survive the save.
 * Saving runs in steps: body() validates, a lookup rejects a duplicate ID number, then write()
 * sends and refreshes the lists. The branch choices arrive asynchronously and must not disturb
 * what is already selected.
 */
#include "client/pages/registry/resident_form.h"

// The resident form (new, new member of a household, edit) with its
// special-group sections, and the fetch that opens it for an edit.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/field_warnings.h"
#include "client/core/form_choices.h"
#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/pages/registry/relations.h"
#include "client/widgets/dialog_shell.h"
#include "client/widgets/id_pick_field.h"
#include "common/id_card.h"

namespace tamsu::client {

namespace {

// Recognised by its text: set_branches() puts it at index 0, while select_branch() and body()
// compare against it to tell "no branch" from a real one.
constexpr const char* kNoBranch = "（请选择党支部）";
// Serves both as the choices and as the check in fill() and body(); a stored gender outside it
// leaves the combo on 未知.
const QStringList kGenders = {"男", "女", "未知"};
const QStringList kVeteranStatuses = {"退役军人", "现役军人"};

using Fields = QList<QPair<QString, QString>>;

// Each key is at once the record's JSON key, the key in entries_ and the one add_entries() tests
// for special widgets. A field added here is shown and filled by itself, but body() names the base
// fields one by one, so it must be added there too.
const Fields kBaseFields = {{"name", "姓名*"},
                            {"id_card", "身份证（填完自动识别性别、年龄）"},
                            {"phone", "手机"},
                            {"ethnicity", "民族"},
                            {"education", "学历(小学/初中/高中/中专/大专/本科等)"},
                            {"identity_info", "身份信息(农民/工人/学生/干部等)"},
                            {"work_info", "务工信息(本地务农/外出务工地点等)"},
                            {"household_id", "户籍户ID(可空)"},
                            {"remark", "备注"}};
// body() loops over this table, so a new row is sent without further change; a key ending in
// "_date" goes as null when empty.
const Fields kVeteranFields = {{"veteran_enlist_date", "入伍时间"},
                               {"veteran_discharge_date", "退伍时间"},
                               {"veteran_military_type", "军种类别"},
                               {"veteran_rank_title", "军衔职务"},
                               {"veteran_disability_level", "伤残等级"},
                               {"veteran_merit_info", "立功信息"},
                               {"veteran_address", "地址"}};
// Unlike the veteran and disability tables, this one is not looped over in body(), which names its
// keys itself.
const Fields kPartyFields = {{"party_join_date", "入党日期"},
                             {"party_duty", "党内职务"},
                             {"party_introducer", "介绍人"},
                             {"party_address", "地址"}};
const Fields kDisabilityFields = {{"disability_type", "残疾类别"},
                                  {"disability_level", "残疾等级(一级/二级有护理与生活补贴)"},
                                  {"disability_certificate_no", "残疾证号"},
                                  {"disability_nursing_amount", "护理补贴(元/月)"},
                                  {"disability_living_amount", "生活补贴(元/月)"},
                                  {"disability_address", "地址"}};

// What the service's resident update reads of each per-resident archive,
// under the archive's key in the resident's `specials`: the archive's own
// fields (those it does not copy from the resident). The form names a field
// by the prefix and the field, or by the field where it begins with the
// prefix already ("party_branch", "disability_level"). The update replaces
// every one of them, so the form sends each: what it shows as entered, the
// rest as it was loaded.
struct ArchivePart {
  // The two names differ in use: specials_key finds the archive in the service's answer, flag is
  // the tick in the flat record, such as "disabled" and "is_disabled".
  const char* specials_key;
  const char* flag;
  QString prefix;
  QStringList fields;
};
// with_specials() loads by this table and body() sends back by it. A field left out here and
// without a widget would be neither loaded nor returned.
const QList<ArchivePart> kArchiveParts = {
    {"veteran",
     "is_veteran",
     "veteran_",
     {"service_status", "enlist_date", "discharge_date", "military_type", "rank_title", "disability_level",
      "merit_info", "address", "remark"}},
    {"party_member",
     "is_party_member",
     "party_",
     {"party_branch_id", "party_branch", "join_date", "apply_date", "activist_date", "probation_date",
      "confirmation_date", "party_status", "duty", "introducer", "address", "remark"}},
    {"disabled",
     "is_disabled",
     "disability_",
     {"disability_type", "disability_level", "certificate_no", "nursing_amount", "living_amount", "address",
      "remark"}},
};

// For the veteran part "disability_level" becomes "veteran_disability_level"; for the disabled
// part it already begins with "disability_" and stays as it is, so the two levels don't collide in
// the flat record.
QString form_key(const ArchivePart& part, const QString& field) {
  return field.startsWith(part.prefix) ? field : part.prefix + field;
}

// Compares the text, not the pointers. The key must be one of kArchiveParts: reaching the end is
// undefined behaviour, not an error return.
const ArchivePart& archive_part(const char* specials_key) {
  for (const auto& part : kArchiveParts)
    if (qstrcmp(part.specials_key, specials_key) == 0) return part;
  Q_UNREACHABLE();
}

// An identifier or a date is cleared to null, a text to "".
QJsonValue cleared(const QString& field) {
  return field.endsWith("_date") || field.endsWith("_id") ? QJsonValue(QJsonValue::Null) : QJsonValue("");
}

// Accepts a flag stored as boolean, number or string: 1 and "1" are true, while 0, "0", "false",
// "" and null are false. A missing key is false too, since it reads as undefined.
bool truthy(const QJsonValue& v) {
  if (v.isBool()) return v.toBool();
  if (v.isDouble()) return v.toDouble() != 0;
  if (v.isString()) return !v.toString().isEmpty() && v.toString() != "0" && v.toString() != "false";
  return false;
}

QJsonValue text_or_null(const QString& s) {
  return s.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s);
}

// One branch of the choices: its label and id (null for none).
struct Branch {
  QString label;
  QVariant id;
};

class ResidentForm : public QObject {
 public:
  // The order matters. build() creates the widgets that fill() writes to, and the ID signals are
  // connected after fill() so that setting the stored text doesn't trigger them. load_branches()
  // comes last because its answer reselects whatever fill() chose.
  ResidentForm(Workspace& ws, qint64 prefill_household_id, const QJsonObject& edit,
               qint64 refresh_household_id, std::function<void()> after)
      : ws_(ws), edit_(edit), refresh_household_id_(refresh_household_id), after_(std::move(after)) {
    rid_ = id_of(edit);
    shell_ = dialog_shell(ws, rid_ > 0 ? "编辑居民" : "新增居民", "520x780");
    // The form becomes a child of its window, which thereby owns it; nobody else keeps a pointer
    // to it.
    setParent(shell_.win);
    build();
    fill(prefill_household_id);
    connect(entry("id_card"), &QLineEdit::textChanged, this, [this] { read_id_card(); });
    connect(entry("id_card"), &QLineEdit::editingFinished, this, [this] { read_id_card(); });
    load_branches();
    shell_.win->show();
  }

 private:
  Workspace& ws_;
  // Empty for a new resident. For an edit it is the loaded record, also used by body() for the
  // archive fields without a widget and for an unchanged birth date.
  QJsonObject edit_;
  // Above 0 it means an edit: PUT instead of POST, and the resident is excluded from the duplicate
  // lookup.
  qint64 rid_ = 0;
  // The household whose dossier is reopened after a successful save; 0 or less reopens none.
  qint64 refresh_household_id_ = 0;
  std::function<void()> after_;
  DialogShell shell_;
  // Line edits by JSON key, including those inside the household picker and the editable choices.
  // The widgets belong to their layouts' parents, not to this map.
  QMap<QString, QLineEdit*> entries_;
  QComboBox* gender_ = nullptr;
  QLabel* age_ = nullptr;
  QComboBox* relation_ = nullptr;
  QCheckBox* veteran_ = nullptr;
  QComboBox* veteran_status_ = nullptr;
  QCheckBox* party_ = nullptr;
  QWidget* party_group_ = nullptr;
  QComboBox* party_status_ = nullptr;
  QComboBox* branch_ = nullptr;
  QCheckBox* disabled_ = nullptr;
  QPushButton* save_ = nullptr;
  QString birth_date_;  // from the last number that parsed

  QLineEdit* entry(const QString& key) const { return entries_.value(key); }
  // The key must have been added by build(): an unknown one yields a null pointer, which is
  // dereferenced here.
  QString text(const QString& key) const { return entries_.value(key)->text().trimmed(); }

  void add_entries(QVBoxLayout* layout, const Fields& fields) {
    for (const auto& [key, label] : fields) {
      // The household is picked (or its id typed) and named beside the id.
      if (key == "household_id") {
        // Only the picker's entry is stored, so fill() and body() treat the household id as plain
        // text like the other fields.
        entries_.insert(key, add_id_pick(layout, label, key, household_pick())->entry());
        continue;
      }
      // Fields whose values the office picks from a known set more often
      // than it types them; their entries are read as any other.
      const QStringList* offered = key == "ethnicity"       ? &ethnic_groups()
                                   : key == "education"     ? &education_levels()
                                   : key == "identity_info" ? &identity_kinds()
                                                            : nullptr;
      QLineEdit* e = offered ? add_editable_choice(layout, label, key, *offered)->lineEdit()
                             : add_entry(layout, label, key);
      entries_.insert(key, e);
      if (key == "id_card") add_field_warning(layout, e, id_card_warning_of);
      if (key == "phone") add_field_warning(layout, e, phone_warning_of);
    }
  }

  QCheckBox* add_check(QVBoxLayout* layout, const QString& text, const QString& key) {
    auto* box = new QCheckBox(text);
    box->setObjectName(key);
    box->setFont(font_ui(12, true));
    box->setStyleSheet(QStringLiteral("color:%1;margin-left:10px;margin-top:10px;").arg(C("ink")));
    layout->addWidget(box);
    return box;
  }

  // Creates the widgets in the order they appear, without values. Only the Party fields hide
  // behind their tick; the veteran and disability fields stay visible.
  void build() {
    QVBoxLayout* layout = shell_.layout;
    add_entries(layout, kBaseFields);

    layout->addWidget(field_label("性别 / 年龄（由身份证自动获得）"));
    auto* row = new QWidget;
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    gender_ = new QComboBox;
    gender_->setObjectName("gender");
    gender_->addItems(kGenders);
    gender_->setCurrentText("未知");
    gender_->setFixedHeight(34);
    gender_->setFixedWidth(120);
    gender_->setStyleSheet(entry_style());
    age_ = new QLabel("年龄：—");
    age_->setObjectName("age_label");
    age_->setFont(font_ui(12));
    age_->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
    row_layout->addWidget(gender_);
    row_layout->addWidget(age_, 1);
    layout->addWidget(row);

    relation_ = add_choice(layout, "与户主关系", "relation", head_relation_options());

    layout->addWidget(section_heading("专项身份（在户籍信息中勾选）"));
    veteran_ = add_check(layout, "军人", "is_veteran");
    veteran_status_ = add_choice(layout, "军人类型", "veteran_service_status", kVeteranStatuses);
    add_entries(layout, kVeteranFields);

    party_ = add_check(layout, "党员/积极分子", "is_party_member");
    // One container for the Party widgets, so the tick shows or hides them with a single
    // setVisible().
    party_group_ = new QWidget;
    party_group_->setObjectName("party_group");
    auto* party_layout = new QVBoxLayout(party_group_);
    party_layout->setContentsMargins(0, 0, 0, 0);
    party_layout->setSpacing(0);
    party_status_ = add_choice(party_layout, "状态*", "party_status", party_statuses());
    // Every Party record, activists included, is filed under a branch: the
    // service refuses one without, and the rosters list activists per
    // branch. So the branch is asked whatever the status.
    branch_ = add_choice(party_layout, "党支部", "party_branch", {});
    add_entries(party_layout, kPartyFields);
    layout->addWidget(party_group_);
    // Hidden by hand because toggled fires only on a change and a new box starts unticked. When
    // fill() ticks it for a member, the signal opens the group.
    party_group_->setVisible(false);
    connect(party_, &QCheckBox::toggled, party_group_, &QWidget::setVisible);

    disabled_ = add_check(layout, "残疾人", "is_disabled");
    add_entries(layout, kDisabilityFields);

    save_ = primary_button(shell_.footer, "保存");
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
  }

  // Clearing loses the selection, so a caller that wants to keep it must read it first. The
  // placeholder is added before the branches because select_branch() falls back to index 0.
  void set_branches(const QList<Branch>& branches) {
    branch_->clear();
    branch_->addItem(kNoBranch, QVariant());
    for (const auto& b : branches) branch_->addItem(b.label, b.id);
  }

  // By id, then by label; a stored branch that is not among the choices is
  // still shown (and sent back) as it is.
  void select_branch(const QVariant& id, const QString& label) {
    // The id wins over the label, so a renamed branch is shown under its current name. A JSON null
    // arrives as a null variant and moves on to the label.
    if (id.isValid() && !id.isNull()) {
      const int at = branch_->findData(id.toLongLong());
      if (at >= 0) return branch_->setCurrentIndex(at);
    }
    if (!label.isEmpty() && label != kNoBranch) {
      int at = branch_->findText(label);
      if (at < 0) {
        // Before the branches have loaded, the list holds just the placeholder, so an edit's
        // stored branch is appended here with its id. Once they load, load_branches() selects it
        // again by that id.
        branch_->addItem(label, id);
        at = branch_->count() - 1;
      }
      return branch_->setCurrentIndex(at);
    }
    branch_->setCurrentIndex(0);
  }

  // With a household given, a new resident starts as 家属 with 汉族 filled in; without one, as 户主. For
  // an edit, the stored values then replace these defaults.
  void fill(qint64 prefill_household_id) {
    set_branches({});
    QString relation = prefill_household_id > 0 ? "家属" : "户主";
    if (prefill_household_id > 0) {
      entry("household_id")->setText(QString::number(prefill_household_id));
      entry("ethnicity")->setText("汉族");
    }
    if (rid_ > 0) {
      // Works because entries_ is keyed like the record: "phone" in the record fills the "phone"
      // entry. Combos and ticks are not in the map and are set one by one below.
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        const QString v = value_text(edit_.value(it.key()));
        if (!v.isEmpty()) it.value()->setText(v);
      }
      const QString gender = edit_.value("gender").toString();
      if (kGenders.contains(gender)) gender_->setCurrentText(gender);
      relation = value_text(edit_.value("relation"));
      veteran_->setChecked(truthy(edit_.value("is_veteran")));
      party_->setChecked(truthy(edit_.value("is_party_member")));
      disabled_->setChecked(truthy(edit_.value("is_disabled")));
      const QString veteran_status = edit_.value("veteran_service_status").toString();
      if (kVeteranStatuses.contains(veteran_status)) veteran_status_->setCurrentText(veteran_status);
      const QString party_status = edit_.value("party_status").toString();
      party_status_->setCurrentText(party_statuses().contains(party_status) ? party_status : "正式党员");
      select_branch(edit_.value("party_branch_id").toVariant(), value_text(edit_.value("party_branch")));
    }
    if (!relation.isEmpty()) {
      // A combo that isn't editable ignores setCurrentText() for an unknown text, so a stored
      // relation outside the options is inserted first; otherwise saving would send another one.
      if (relation_->findText(relation) < 0) relation_->insertItem(0, relation);
      relation_->setCurrentText(relation);
    }
    // The signals are not connected yet, so the age and birth date of the stored number must be
    // worked out by this call.
    if (rid_ > 0) read_id_card();
  }

  // Runs on each change of the text. A number that parses overrides the chosen gender; one that
  // doesn't leaves the gender alone but clears birth_date_, so deleting one digit can't leave the
  // old date behind.
  void read_id_card() {
    const auto parsed = parse_id_card(entry("id_card")->text().toStdString());
    if (parsed) {
      gender_->setCurrentText(QString::fromStdString(parsed->gender));
      birth_date_ = QString::fromStdString(parsed->birth_date.text());
      age_->setText(QStringLiteral("年龄：%1岁（%2）").arg(parsed->age).arg(birth_date_));
      age_->setStyleSheet(QStringLiteral("color:%1;").arg(C("ink")));
    } else {
      birth_date_.clear();
      age_->setText("年龄：—（证号无效或不完整）");
      age_->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
    }
  }

  void load_branches() {
    api().get("/api/party-branches", {{"q", ""}, {"page_size", "200"}}, this, [this](const ApiResult& r) {
      if (!r.ok) return;  // the placeholder alone
      // Read when the answer arrives, not when the request is sent, so a branch picked in the
      // meantime is kept. It must come before set_branches(), which clears the combo.
      const QVariant id = branch_->currentData();
      const QString label = branch_->currentText();
      QList<Branch> branches;
      for (const auto& v : r.items()) {
        const QJsonObject b = v.toObject();
        const qint64 bid = id_of(b);
        const QString name = value_text(b.value("name"));
        // A branch without a name is still selectable by its id: id 12 shows as "支部#12".
        branches << Branch{name.isEmpty() ? "支部#" + QString::number(bid) : name, bid};
      }
      set_branches(branches);
      select_branch(id, label);
    });
  }

  // The body of the form, or the message that stops the save.
  QJsonObject body(QString* error) const {
    const QString id_card = text("id_card");
    // Parsed afresh from the trimmed text that is sent, and the number wins: with 女 chosen and a
    // number that gives 男, the body says 男.
    const auto parsed = parse_id_card(id_card.toStdString());
    QString gender = gender_->currentText();
    if (gender.isEmpty()) gender = "未知";
    QString birth = birth_date_;
    if (parsed) {
      gender = QString::fromStdString(parsed->gender);
      birth = QString::fromStdString(parsed->birth_date.text());
    } else if (rid_ > 0 && birth.isEmpty() && id_card == value_text(edit_.value("id_card")).trimmed()) {
      // A resident without a readable number keeps the birth date on file
      // while the number is left as it was.
      birth = value_text(edit_.value("birth_date"));
    }
    if (!kGenders.contains(gender)) {
      *error = "性别请填写：男 / 女 / 未知";
      return {};
    }
    QJsonValue household_id = QJsonValue::Null;
    if (!text("household_id").isEmpty()) {
      // An empty field means no household and goes as null; text that can't be read as a whole
      // number stops the save instead of being dropped.
      const auto hid = read_whole(text("household_id"));
      if (!hid) {
        *error = "户籍户ID请填写整数：" + text("household_id");
        return {};
      }
      household_id = *hid;
    }

    QJsonObject b;
    b["name"] = text("name");
    b["id_card"] = id_card;
    b["phone"] = text("phone");
    b["gender"] = gender;
    b["birth_date"] = text_or_null(birth);
    b["relation"] = relation_->currentText().trimmed();
    for (const char* key : {"ethnicity", "education", "identity_info", "work_info", "remark"})
      b[key] = text(key);
    b["household_id"] = household_id;
    b["is_veteran"] = veteran_->isChecked();
    b["is_party_member"] = party_->isChecked();
    b["is_disabled"] = disabled_->isChecked();

    const QString veteran_status = veteran_status_->currentText().trimmed();
    b["veteran_service_status"] = kVeteranStatuses.contains(veteran_status) ? veteran_status : "退役军人";
    // An empty veteran_enlist_date is sent as null, an empty veteran_address as "".
    for (const auto& [key, label] : kVeteranFields)
      b[key] = key.endsWith("_date") ? text_or_null(text(key)) : QJsonValue(text(key));

    if (party_->isChecked()) {
      QString status = party_status_->currentText().trimmed();
      if (status.isEmpty()) status = "正式党员";
      const QString branch = branch_->currentText().trimmed();
      // Not stopped here: the empty branch goes to the service, and its refusal comes back through
      // fail().
      if (branch.isEmpty() || branch == kNoBranch) {
        b["party_branch"] = "";
        b["party_branch_id"] = QJsonValue::Null;
      } else {
        b["party_branch"] = branch;
        const QVariant id = branch_->currentData();
        // A branch known only by its label has no id, so the label is sent with a null id.
        b["party_branch_id"] = id.isValid() && !id.isNull() ? QJsonValue(id.toLongLong()) : QJsonValue::Null;
      }
      b["party_status"] = status;
      b["party_join_date"] = text_or_null(text("party_join_date"));
      for (const char* key : {"party_duty", "party_introducer", "party_address"}) b[key] = text(key);
    } else {
      // Unticked, the membership ends: nothing of it is sent back.
      const ArchivePart& party = archive_part("party_member");
      // Writes a cleared value under each Party key, including those without a widget such as
      // "party_apply_date". Since the keys are then present, the loop below doesn't put the loaded
      // values back.
      for (const QString& field : party.fields) b[form_key(party, field)] = cleared(field);
    }

    for (const auto& [key, label] : kDisabilityFields) b[key] = text(key);

    // The archive fields the form does not show go back as they were loaded.
    for (const auto& part : kArchiveParts)
      for (const QString& field : part.fields) {
        const QString key = form_key(part, field);
        // What the form has already set takes precedence, so this must run after the fields above.
        // "veteran_remark", which has no entry, is copied from edit_; for a new resident edit_ is
        // empty and nothing is added.
        if (!b.contains(key) && edit_.contains(key)) b[key] = edit_.value(key);
      }

    // The name was trimmed by text(), so one made of spaces is refused as well.
    if (b["name"].toString().isEmpty()) {
      *error = "请填写姓名";
      return {};
    }
    return b;
  }

  // The common way out for validation messages, a duplicate number and failed requests. It
  // re-enables the button, which save() had disabled, so the user can correct and try again.
  void fail(const QString& message) {
    save_->setEnabled(true);
    save_->setText("保存");
    ui().error(shell_.win, "失败", message);
  }

  // Disabling the button first keeps a second click from sending the resident twice while requests
  // are pending. The body is built once and carried through the lookup, so what was checked is
  // what is written.
  void save() {
    save_->setEnabled(false);
    save_->setText("保存中…");
    QString error;
    const QJsonObject b = body(&error);
    if (!error.isEmpty()) return fail(error);
    const QString id_card = b["id_card"].toString();
    // Without a number there is nothing to compare, so the lookup is skipped and residents lacking
    // one can be saved.
    if (id_card.isEmpty()) return write(b);
    Params params{{"id_card", id_card}};
    // Without this, an edit that keeps its number would find the resident itself and report a
    // duplicate.
    if (rid_ > 0) params << qMakePair(QString("exclude_id"), QString::number(rid_));
    api().get("/api/check/id_card", params, this, [this, b](const ApiResult& r) {
      if (!r.ok) return fail(r.error);
      if (r.object().value("exists").toBool()) {
        const QJsonObject first = r.items().first().toObject();
        return fail("身份证号已存在：#" + value_text(first.value("id")) + " " +
                    value_text(first.value("name")));
      }
      write(b);
    });
  }

  void write(const QJsonObject& b) {
    auto done = [this, b](const ApiResult& r) {
      if (!r.ok) return fail(r.error);
      // Saved as the service does, warnings and all; the box says them.
      QStringList said{"已保存"};
      for (const QString& warning :
           {r.object().value("id_card_warning").toString(), phone_warning_of(b.value("phone").toString())})
        if (!warning.isEmpty()) said << warning;
      // Taken as locals before the close: the form is a child of the window and goes with it if
      // closing deletes it, so no member may be read after close().
      Workspace& ws = ws_;
      const qint64 refresh = refresh_household_id_;
      const std::function<void()> after = after_;
      shell_.win->close();
      // The ticks can move a resident into or out of the special rosters, so those lists are
      // reloaded along with the residents.
      for (const char* kind : {"residents", "veterans", "party_members", "disabled_persons"})
        ws.reload_list(kind);
      if (refresh > 0) ws.open_household_dossier(refresh);
      // The callback is optional; calling an empty std::function would throw.
      if (after) after();
      ui().info(ws.main_widget(), "完成", said.join("\n"));
    };
    if (rid_ > 0)
      api().put("/api/residents/" + QString::number(rid_), b, this, done);
    else
      api().post("/api/residents", b, this, done);
  }
};

// The resident's record with its special archives in the form's keys: every
// field the update reads, as stored.
QJsonObject with_specials(QJsonObject item, const QJsonObject& specials) {
  // An archive that isn't an object in the answer leaves the item's own flag and fields untouched.
  // One that is present sets its flag, and a field missing from it gets the cleared value, so
  // body() finds each key to send back.
  for (const auto& part : kArchiveParts) {
    if (!specials.value(part.specials_key).isObject()) continue;
    const QJsonObject row = specials.value(part.specials_key).toObject();
    item[part.flag] = true;
    for (const QString& field : part.fields)
      item[form_key(part, field)] = row.contains(field) ? row.value(field) : cleared(field);
  }
  // Runs after the loop, which may itself have put an empty status there. A resident with no such
  // key gets none added.
  if (item.contains("veteran_service_status") && value_text(item.value("veteran_service_status")).isEmpty())
    item["veteran_service_status"] = "退役军人";
  if (item.contains("party_status") && value_text(item.value("party_status")).isEmpty())
    item["party_status"] = "正式党员";
  return item;
}

}  // namespace

void open_resident_form(Workspace& ws, qint64 prefill_household_id, const QJsonObject& edit_item,
                        qint64 refresh_household_id, std::function<void()> after) {
  // Not a leak: the constructor parents the form to its dialog window, which deletes it when the
  // window is destroyed.
  new ResidentForm(ws, prefill_household_id, edit_item, refresh_household_id, std::move(after));
}

void edit_resident_dialog(Workspace& ws, qint64 resident_id, qint64 refresh_household_id,
                          std::function<void()> after, QWidget* busy) {
  // Offered to writers only; a viewer's call has nothing to open.
  if (!ws.user().can_write()) return;
  Workspace* w = &ws;
  // The button may be destroyed before the answer arrives; QPointer then turns null and
  // re-enabling is skipped. A null busy works the same way.
  QPointer<QWidget> button(busy);
  if (button) button->setEnabled(false);
  // The prefill passed on is 0, as the household id comes from the record. The main widget is the
  // request's context because no form exists yet, and a failed fetch opens none.
  api().get("/api/residents/" + QString::number(resident_id), {{"online", "true"}}, ws.main_widget(),
            [w, refresh_household_id, after = std::move(after), button](const ApiResult& r) {
              if (button) button->setEnabled(true);
              if (!r.ok) return ui().error(w->main_widget(), "错误", r.error);
              const QJsonObject answer = r.object();
              open_resident_form(
                  *w, 0, with_specials(answer.value("item").toObject(), answer.value("specials").toObject()),
                  refresh_household_id, after);
            });
}

}  // namespace tamsu::client
