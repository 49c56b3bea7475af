/*
 * Collects a new household in one dialog and files it with the server in a chain of requests.
 * save() reads the inputs into one JSON object, which travels by value through create() and
 * file_archives(), so later edits in the window do not change what is filed. The household number
 * is checked first, if one was typed; then the household is posted, and the id in its answer goes
 * into the archive rows. An error before the household exists leaves the window open for another
 * try, while a later one closes it through finish().
 */
#include "client/pages/registry/household_form.h"

// The new-household form, with the 低保 and 特困 sections filed as the
// household's special archives once the household exists.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/field_warnings.h"
#include "client/core/form_choices.h"
#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/pages/registry/group_choices.h"
#include "client/widgets/dialog_shell.h"
#include "client/widgets/id_pick_field.h"

namespace tamsu::client {

namespace {

using Fields = QList<QPair<QString, QString>>;

// A row here only draws the input and names it in messages. body() reads these keys one by one, so
// a new household field must be added there too or it is not sent.
const Fields kHouseholdFields = {{"household_no", "户号"},
                                 {"head_name", "户主"},
                                 {"land_area", "户主耕地面积(亩)"},
                                 {"house_id", "房屋ID(可空)"},
                                 {"remark", "备注"}};
// body() walks this table and the next, so a new row is sent without more code. The end of the key
// decides how it is read: `_amount` as a decimal, `_date` as text or null. The prefix must match
// kArchives, or file_archives() does not copy the field.
const Fields kDibaoFields = {{"dibao_id_card", "身份证"},
                             {"dibao_phone", "手机"},
                             {"dibao_member_count", "保障人数"},
                             {"dibao_category", "低保类别"},
                             {"dibao_monthly_amount", "月保障金"},
                             {"dibao_start_date", "开始日期"},
                             {"dibao_address", "地址"}};
const Fields kTekunFields = {{"tekun_id_card", "身份证"},
                             {"tekun_phone", "手机"},
                             {"tekun_support_type", "供养方式(集中/分散)"},
                             {"tekun_monthly_amount", "月救助金"},
                             {"tekun_start_date", "开始日期"},
                             {"tekun_address", "地址"}};

// A special archive the form files after creating the household: its
// route, its name in messages and the form's prefix of its fields.
struct Archive {
  const char* kind;
  const char* label;
  const char* prefix;
};
// Filed in this order. The prefix also leads to the tick: without its last character and after
// `is_` it must give the key that body() sets, as `dibao_` gives `is_dibao`.
constexpr Archive kArchives[] = {{"dibao_households", "低保户", "dibao_"},
                                 {"tekun_households", "特困户", "tekun_"}};

class HouseholdForm : public QObject {
 public:
  explicit HouseholdForm(Workspace& ws) : ws_(ws) {
    shell_ = dialog_shell(ws, "新增户籍户", "520x720");
    // The window becomes the form's owner, which is why open_household_form() can drop the pointer
    // that new returns.
    setParent(shell_.win);
    QVBoxLayout* layout = shell_.layout;
    add_entries(layout, kHouseholdFields);
    layout->addWidget(field_label("所属村民小组"));
    group_ = new_group_choice();
    layout->addWidget(group_);
    load_group_choices(group_, QVariant(), {});

    layout->addWidget(section_heading("专项身份（在户籍户中勾选）"));
    dibao_ = add_check(layout, "低保户", "is_dibao");
    add_entries(layout, kDibaoFields);
    tekun_ = add_check(layout, "特困户", "is_tekun");
    add_entries(layout, kTekunFields);

    save_ = primary_button(shell_.footer, "保存");
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    shell_.win->show();
  }

 private:
  Workspace& ws_;
  DialogShell shell_;
  QMap<QString, QLineEdit*> entries_;
  QMap<QString, QString> labels_;
  QComboBox* group_ = nullptr;
  QComboBox* support_type_ = nullptr;
  QCheckBox* dibao_ = nullptr;
  QCheckBox* tekun_ = nullptr;
  QPushButton* save_ = nullptr;

  void add_entries(QVBoxLayout* layout, const Fields& fields) {
    for (const auto& [key, label] : fields) {
      labels_.insert(key, label);
      // This field is a combo box and stays out of entries_, where text() would find a null
      // pointer for it; body() reads support_type_ instead.
      if (key == "tekun_support_type") {
        // One of the two ways of support, or none given yet.
        support_type_ = add_choice(layout, label, key, QStringList{QString()} + tekun_support_types());
        continue;
      }
      // The house is picked (or its id typed) and named beside the id.
      QLineEdit* entry = key == "house_id" ? add_id_pick(layout, label, key, house_pick())->entry()
                                           : add_entry(layout, label, key);
      entries_.insert(key, entry);
      // Matching the end of the key covers both sections, `dibao_id_card` as well as
      // `tekun_id_card`. save() does not consult these warnings.
      if (key.endsWith("_id_card")) add_field_warning(layout, entry, id_card_warning_of);
      if (key.endsWith("_phone")) add_field_warning(layout, entry, phone_warning_of);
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

  QString text(const QString& key) const { return entries_.value(key)->text().trimmed(); }

  // Where a section's field appears in messages: "低保户 保障人数".
  QString field_name(const QString& key) const {
    for (const auto& a : kArchives)
      if (key.startsWith(a.prefix)) return QString(a.label) + " " + labels_.value(key);
    return labels_.value(key);
  }

  // Readings of the number fields; the first unreadable one stops the save.
  QJsonValue decimal(const QString& key, QString* error) const {
    const QString t = text(key);
    if (t.isEmpty()) return 0.0;
    const auto v = read_decimal(t);
    // A message already present is kept, so the user is told of the first bad field in reading
    // order. The 0.0 returned with it is not sent, because save() stops when error is set.
    if (!v && error->isEmpty()) *error = "「" + field_name(key) + "」请填写数字：" + t;
    return v ? *v : 0.0;
  }
  QJsonValue whole(const QString& key, const QJsonValue& when_empty, QString* error) const {
    const QString t = text(key);
    if (t.isEmpty()) return when_empty;
    const auto v = read_whole(t);
    if (!v && error->isEmpty()) *error = "「" + field_name(key) + "」请填写整数：" + t;
    return v ? QJsonValue(*v) : when_empty;
  }

  QJsonObject body(QString* error) const {
    QJsonObject b;
    b["household_no"] = text("household_no");
    b["head_name"] = text("head_name");
    b["land_area"] = decimal("land_area", error);
    b["house_id"] = whole("house_id", QJsonValue::Null, error);
    b["remark"] = text("remark");
    b["group_id"] = chosen_group_id(group_);
    b["is_dibao"] = dibao_->isChecked();
    b["is_tekun"] = tekun_->isChecked();
    // The sections are read even when unticked, so text that is not a number in an unticked
    // section also stops the save.
    for (const Fields* fields : {&kDibaoFields, &kTekunFields}) {
      for (const auto& [key, label] : *fields) {
        if (key.endsWith("_amount"))
          b[key] = decimal(key, error);
        else if (key == "dibao_member_count")
          b[key] = whole(key, 1, error);
        else if (key.endsWith("_date"))
          b[key] = text(key).isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text(key));
        else if (key == "tekun_support_type")
          b[key] = support_type_->currentText();
        else
          b[key] = text(key);
      }
    }
    return b;
  }

  void fail(const QString& message) {
    save_->setEnabled(true);
    ui().error(shell_.win, "失败", message);
  }

  void save() {
    QString error;
    const QJsonObject b = body(&error);
    if (!error.isEmpty()) return fail(error);
    // Off until an answer comes, so a second click cannot post the household twice; fail() turns
    // it on again.
    save_->setEnabled(false);
    const QString no = b["household_no"].toString();
    if (no.isEmpty()) return create(b);
    api().get("/api/check/household_no", {{"household_no", no}}, this, [this, b](const ApiResult& r) {
      if (!r.ok) return fail(r.error);
      if (r.object().value("exists").toBool()) {
        const QJsonObject first = r.items().first().toObject();
        return fail("户号已存在：#" + value_text(first.value("id")) + " " +
                    value_text(first.value("head_name")));
      }
      create(b);
    });
  }

  void create(const QJsonObject& b) {
    api().post("/api/households", b, this, [this, b](const ApiResult& r) {
      if (!r.ok) return fail(r.error);
      file_archives(b, id_of(r.object()), 0);
    });
  }

  // The household route keeps only the household itself; a ticked section
  // becomes the household's archive row, as picking the household on the
  // archive's own tab would file it.
  void file_archives(const QJsonObject& b, qint64 household_id, int next) {
    // Posts the first ticked archive from `next` on and leaves the loop; the answer resumes at i +
    // 1. With only 特困户 ticked, i = 0 is passed over, i = 1 is posted, and the answer calls again
    // with 2, where the loop has nothing left and finish({}) runs.
    for (int i = next; i < int(std::size(kArchives)); ++i) {
      const Archive& a = kArchives[i];
      if (!b[QString("is_") + QString(a.prefix).chopped(1)].toBool()) continue;
      QJsonObject row{{"household_id", household_id}, {"head_name", b["head_name"]}};
      // Copies the section's fields under the archive's own names: `dibao_member_count` loses the
      // six characters of `dibao_` and becomes `member_count`. The ticks start with `is_` and are
      // left behind.
      for (auto it = b.begin(); it != b.end(); ++it)
        if (it.key().startsWith(a.prefix)) row[it.key().mid(QString(a.prefix).size())] = it.value();
      api().post(QString("/api/") + a.kind, row, this, [this, b, household_id, i, a](const ApiResult& r) {
        // The household is already stored here, so the form closes instead of calling fail(): a
        // second save would post it again.
        if (!r.ok)
          return finish(
              QStringLiteral("户籍户已保存（#%1），但%2信息未能保存：%3\n请到「%2」页从户籍户选择补录。")
                  .arg(household_id)
                  .arg(a.label, r.error));
        file_archives(b, household_id, i + 1);
      });
      return;
    }
    finish({});
  }

  void finish(const QString& error) {
    // ws_ is read before close() because the form belongs to its window; after that, nothing of
    // the form is touched. The error appears over the main window, since this one is closed.
    Workspace& ws = ws_;
    shell_.win->close();
    for (const char* kind : {"households", "dibao_households", "tekun_households"}) ws.reload_list(kind);
    if (!error.isEmpty()) ui().error(ws.main_widget(), "失败", error);
  }
};

}  // namespace

void open_household_form(Workspace& ws) { new HouseholdForm(ws); }

}  // namespace tamsu::client
