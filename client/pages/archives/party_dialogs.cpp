/*
 * Opens the dialogs for Party branches, members and awards, and sends what they hold to the
 * service. Each dialog fills its fields from the JSON record it is given, builds a full request
 * body on save, and calls the caller's `after` when the save has succeeded. The member dialogs
 * share party_member_body, which carries over the fields the dialog does not show. The branch
 * binding works in two stages: it loads the branches first, then on save reads the resident again
 * and writes the whole record back.
 */
#include "client/pages/archives/party_dialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "client/core/api.h"
#include "client/core/clock.h"
#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/pages/household/household_dialogs.h"
#include "client/widgets/dialog_shell.h"
#include "client/widgets/record_form.h"

namespace tamsu::client {

namespace {

using Kind = FormField::Kind;

const QStringList kGenders = {"男", "女", "未知"};
const QStringList kStates = {"正式党员", "预备党员", "入党积极分子"};
// Stands at index 0 of the binding's choice and belongs to no branch, which is how saving detects
// that none was chosen.
constexpr const char* kNoBranch = "（请选择党支部）";

QString text_of(const QJsonObject& o, const char* key) { return value_text(o.value(key)); }

// Used for dates, where a blank must travel as null and not as an empty string: "  " gives null, "
// 2020-05-01 " gives "2020-05-01".
QJsonValue text_or_null(const QString& s) {
  return s.trimmed().isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s.trimmed());
}

// A missing gender, or one outside the three offered, becomes 未知, so a body built here carries one
// of kGenders.
QString gender_of(const QJsonObject& o) {
  const QString g = text_of(o, "gender");
  return kGenders.contains(g) ? g : "未知";
}

QLabel* line_label(const QString& text, const QString& name) {
  auto* l = new QLabel(text);
  l->setObjectName(name);
  l->setWordWrap(true);
  l->setFont(font_ui(12));
  l->setContentsMargins(10, 8, 0, 4);
  return l;
}

// The branch names and ids as a choice offers them: the Party record's
// name, else "支部#id".
struct BranchChoice {
  QString label;
  qint64 id;
};
// Keeps the order of the answer, which the binding dialog relies on when it turns a position in
// this list into a position in its choice.
QList<BranchChoice> branch_choices(const QJsonArray& branches) {
  QList<BranchChoice> out;
  for (const auto& v : branches) {
    const QJsonObject b = v.toObject();
    const QString name = text_of(b, "name");
    out << BranchChoice{name.isEmpty() ? "支部#" + QString::number(id_of(b)) : name, id_of(b)};
  }
  return out;
}

// The branch binding's dialog once the branches are known.
void show_branch_binding(const DialogOrigin& from, const QJsonObject& resident, const QJsonObject& specials,
                         const QList<BranchChoice>& branches) {
  const QJsonObject party = specials.value("party_member").toObject();
  const qint64 rid = id_of(resident);
  // The resident's own name comes first, then the one in the Party record, then a label made from
  // the id, such as 居民#12.
  QString name = text_of(resident, "name").trimmed();
  if (name.isEmpty()) name = text_of(party, "name").trimmed();
  if (name.isEmpty()) name = "居民#" + QString::number(rid);

  DialogShell shell = dialog_shell(from.ws, "绑定党支部", "460x420");
  QVBoxLayout* layout = shell.layout;
  layout->addWidget(line_label("为「" + name + "」选择所属党支部", "binding_hint"));
  QStringList labels = {kNoBranch};
  for (const auto& b : branches) labels << b.label;
  QComboBox* branch = add_choice(layout, "党支部*", "party_branch", labels);
  // The placeholder shifts the branches by one, so a match at i = 2 selects index 3. The stored id
  // is tried first and the stored name only if no id matches; indexOf gives -1 for an unknown
  // name, and max turns that into 0, the placeholder.
  int at = 0;
  for (int i = 0; i < branches.size(); ++i)
    if (branches[i].id == id_of(party, "party_branch_id")) at = i + 1;
  if (at == 0) at = std::max(0, static_cast<int>(labels.indexOf(text_of(party, "party_branch"))));
  branch->setCurrentIndex(at);
  QComboBox* status = add_choice(layout, "党员状态*", "party_status", kStates);
  // An unknown or empty status falls back to the first state, 正式党员.
  status->setCurrentIndex(std::max(0, static_cast<int>(kStates.indexOf(text_of(party, "party_status")))));
  QLineEdit* joined = add_entry(layout, "入党日期(YYYY-MM-DD)", "party_join_date");
  // Cuts a time off the date: "2020-05-01T00:00:00" shows as "2020-05-01".
  joined->setText(text_of(party, "join_date").left(10));
  QLineEdit* duty = add_entry(layout, "党内职务", "party_duty");
  duty->setText(text_of(party, "duty"));

  QDialog* win = shell.win;
  QPushButton* save = primary_button(shell.footer, "保存绑定");
  // The click comes after this function has returned, so the handler captures a pointer to the
  // workspace and a copy of `after`, not the reference `from`.
  Workspace* ws = &from.ws;
  const auto after = from.after;
  QObject::connect(save, &QPushButton::clicked, win, [=] {
    const QString label = branch->currentText();
    // The choice holds labels only, so the id is looked up again by label. The placeholder matches
    // no branch and leaves 0, which stops the save below.
    qint64 branch_id = 0;
    for (const auto& b : branches)
      if (b.label == label) branch_id = b.id;
    if (branch_id <= 0) return ui().warning(win, "提示", "请选择党支部");
    // The inputs are read at the click, before the first request, so both requests work with the
    // same values.
    const QString chosen_status = status->currentText();
    const QString join_date = joined->text().trimmed();
    const QString chosen_duty = duty->text().trimmed();
    // The resident as it stands now: the save carries every field again.
    send_and_close(
        win, save,
        [=](QObject* context, ApiCallback done) {
          const QString path = "/api/residents/" + QString::number(rid);
          api().get(path, {{"online", "true"}}, context, [=](const ApiResult& r) {
            // A failed read is handed to `done` as the result of the whole save, and nothing is
            // written.
            if (!r.ok) return done(r);
            const QJsonObject item = r.object().value("item").toObject();
            const QJsonObject now = r.object().value("specials").toObject();
            // The body is flat: the resident's own fields keep their names, while those of the
            // special records get a prefix, so the Party record's address becomes party_address
            // beside veteran_address. A field the answer lacks is sent as null.
            QJsonObject b;
            for (const char* key : {"name", "id_card", "phone", "birth_date", "relation", "ethnicity",
                                    "education", "identity_info", "work_info", "household_id", "remark"})
              b[key] = item.value(key).isUndefined() ? QJsonValue(QJsonValue::Null) : item.value(key);
            b["gender"] = gender_of(item);
            // These flags follow from whether the resident has such a record now, not from the
            // data the dialog was opened with. The two blocks below test the same condition, so a
            // flag that is true comes with its details.
            b["is_veteran"] = now.value("veteran").isObject();
            b["is_disabled"] = now.value("disabled").isObject();
            b["is_party_member"] = true;
            const QJsonObject p = now.value("party_member").toObject();
            // The branch goes out as both id and name, taken from the same choice so that the two
            // agree.
            b["party_branch_id"] = branch_id;
            b["party_branch"] = label;
            b["party_status"] = chosen_status;
            b["party_join_date"] = text_or_null(join_date);
            b["party_duty"] = chosen_duty;
            // The dialog has no inputs for these fields and the dates after them; they are copied
            // from the Party record just read so that the save does not drop them. For a resident
            // without such a record they go out empty.
            for (const char* key : {"introducer", "address", "remark"})
              b[QString("party_") + key] = text_of(p, key);
            for (const char* key : {"apply_date", "activist_date", "probation_date", "confirmation_date"})
              b[QString("party_") + key] = text_or_null(text_of(p, key));
            if (now.value("veteran").isObject()) {
              const QJsonObject v = now.value("veteran").toObject();
              const QString service = text_of(v, "service_status");
              // A veteran record without a service status is sent as 退役军人.
              b["veteran_service_status"] = service.isEmpty() ? "退役军人" : service;
              for (const char* key : {"enlist_date", "discharge_date"})
                b[QString("veteran_") + key] = text_or_null(text_of(v, key));
              for (const char* key :
                   {"military_type", "rank_title", "disability_level", "merit_info", "address", "remark"})
                b[QString("veteran_") + key] = text_of(v, key);
            }
            if (now.value("disabled").isObject()) {
              const QJsonObject d = now.value("disabled").toObject();
              b["disability_type"] = text_of(d, "disability_type");
              b["disability_level"] = text_of(d, "disability_level");
              // Some names differ by more than the prefix: certificate_no of the record is
              // disability_certificate_no in the body, while disability_type and disability_level
              // already carry theirs.
              b["disability_certificate_no"] = text_of(d, "certificate_no");
              for (const char* key : {"nursing_amount", "living_amount"}) {
                // Amounts are sent as numbers; text that does not read as a decimal is sent as 0.
                const auto amount = read_decimal(text_of(d, key));
                b[QString("disability_") + key] = amount ? *amount : 0.0;
              }
              b["disability_address"] = text_of(d, "address");
              b["disability_remark"] = text_of(d, "remark");
            }
            api().put(path, b, context, done);
          });
        },
        [ws, after, label] {
          // The message is shown over the main window because the dialog it came from is closing.
          ui().info(ws->main_widget(), "完成", "已绑定党支部：" + label);
          if (after) after();
          ws->reload_list("residents");
        });
  });
  win->show();
}

}  // namespace

// A positive id makes this an edit, sent with PUT to that branch; otherwise the same form creates
// a branch with POST. The id is taken once at the start, so the title and the request agree.
void open_branch_form(Workspace& ws, const QJsonObject& branch, std::function<void()> after) {
  const qint64 bid = id_of(branch);
  DialogShell shell = dialog_shell(ws, bid > 0 ? "编辑党支部" : "新增党支部", "460x420");
  auto* form = new RecordForm(shell, {{.label = "支部名称", .key = "name", .required = true},
                                      {.label = "编号", .key = "code"},
                                      {.label = "书记", .key = "secretary_name"},
                                      {.label = "电话", .key = "phone"},
                                      {.label = "地址", .key = "address"},
                                      {.label = "备注", .key = "remark"}});
  form->say_in_box(true);
  form->fill(branch);
  QDialog* win = shell.win;
  // The order among the branches is kept as it is.
  const QJsonValue sort_order =
      branch.value("sort_order").isUndefined() ? QJsonValue(0) : branch.value("sort_order");
  form->add_submit(
      "保存",
      [bid, sort_order](const QJsonObject& body, QObject* context, ApiCallback done) {
        QJsonObject b = body;
        // The form has no field for the order, so it is added to the body by hand; a branch
        // without one gets 0.
        b["sort_order"] = sort_order;
        if (bid > 0)
          api().put("/api/party-branches/" + QString::number(bid), b, context, std::move(done));
        else
          api().post("/api/party-branches", b, context, std::move(done));
      },
      [win, after = std::move(after)](const ApiResult&) {
        win->close();
        if (after) after();
      });
  win->show();
}

// Turns a member record into the body of a PUT, as the starting point for both the conversion and
// the edit form. Ids that are not positive and blank dates become null, while the other texts are
// sent as they are. Callers then overwrite just what their dialog changes, so a field left out
// here would be missing from both saves.
QJsonObject party_member_body(const QJsonObject& member) {
  QJsonObject b;
  for (const char* key : {"resident_id", "party_branch_id"}) {
    const qint64 id = id_of(member, key);
    b[key] = id > 0 ? QJsonValue(id) : QJsonValue(QJsonValue::Null);
  }
  for (const char* key : {"name", "id_card", "phone", "party_branch", "party_status", "duty", "introducer",
                          "address", "remark"})
    b[key] = text_of(member, key);
  b["gender"] = gender_of(member);
  for (const char* key : {"join_date", "apply_date", "activist_date", "probation_date", "confirmation_date"})
    b[key] = text_or_null(text_of(member, key));
  return b;
}

void open_convert_dialog(Workspace& ws, const QJsonObject& member,
                         std::function<void(const QString&)> after) {
  const QString current = text_of(member, "party_status");
  DialogShell shell = dialog_shell(ws, "转换状态 · " + text_of(member, "name"), "420x280");
  shell.layout->addWidget(line_label("当前：" + current, "current_status"));
  const QStringList states = {"入党积极分子", "预备党员", "正式党员"};
  QComboBox* choice = add_choice(shell.layout, "转为", "party_status", states);
  // The current state is preselected if it is one of the three; otherwise the choice starts at
  // 正式党员.
  choice->setCurrentIndex(states.contains(current) ? states.indexOf(current) : states.indexOf("正式党员"));
  QDialog* win = shell.win;
  QPushButton* confirm = primary_button(shell.footer, "确认转换");
  // Capturing `ws` itself by value would copy the workspace it refers to, so the handler takes a
  // pointer.
  Workspace* w = &ws;
  QObject::connect(confirm, &QPushButton::clicked, win, [=] {
    const QString status = choice->currentText();
    // Everything but the status comes from the record the dialog was opened with; the dates and
    // the branch stay as they are.
    QJsonObject body = party_member_body(member);
    body["party_status"] = status;
    send_and_close(
        win, confirm,
        [member, body](QObject* context, ApiCallback done) {
          api().put("/api/party_members/" + QString::number(id_of(member)), body, context, std::move(done));
        },
        [w, after, status] {
          if (after) after(status);
          ui().info(w->main_widget(), "完成", "已转为「" + status + "」");
        });
  });
  win->show();
}

void open_party_member_form(Workspace& ws, const QJsonObject& member, const QJsonArray& branches,
                            const QString& fallback_branch, std::function<void()> after) {
  const QList<BranchChoice> choices = branch_choices(branches);
  QStringList labels;
  for (const auto& c : choices) labels << c.label;
  // The member's own branch is kept if it is among those offered, else the fallback if that is
  // offered, else the first one. With no branches at all the name is empty. A member of 一支部, when
  // only 二支部 and 三支部 are offered and the fallback is 三支部, starts at 三支部.
  QString branch = text_of(member, "party_branch");
  if (!labels.contains(branch)) branch = labels.contains(fallback_branch) ? fallback_branch : QString();
  if (branch.isEmpty() && !labels.isEmpty()) branch = labels.first();

  DialogShell shell = dialog_shell(ws, "编辑 · " + text_of(member, "name"), "520x520");
  auto* form = new RecordForm(
      shell, {{.label = "党支部", .key = "party_branch", .kind = Kind::choice, .choices = labels},
              {.label = "状态(正式党员/预备党员/入党积极分子)", .key = "party_status"},
              {.label = "入党日期(YYYY-MM-DD)", .key = "join_date", .kind = Kind::date},
              {.label = "党内职务", .key = "duty"},
              {.label = "介绍人", .key = "introducer"},
              {.label = "地址", .key = "address"},
              {.label = "备注", .key = "remark"}});
  form->say_in_box(true);
  // Only this copy gets the preselected branch; `member` stays unchanged as the basis of the body.
  QJsonObject shown = member;
  shown["party_branch"] = branch;
  form->fill(shown);
  QDialog* win = shell.win;
  form->add_submit(
      "保存",
      [member, choices](const QJsonObject& body, QObject* context, ApiCallback done) {
        // The order matters: the stored record first, then the form's values over it, then the
        // branch id that fits the chosen name.
        QJsonObject b = party_member_body(member);
        for (auto it = body.begin(); it != body.end(); ++it) b[it.key()] = it.value();
        // The chosen branch by its id: the member's old id would win over the name.
        b["party_branch_id"] = QJsonValue::Null;
        // If no label matches, the id stays null and the name goes out alone.
        for (const auto& c : choices)
          if (c.label == body.value("party_branch").toString()) b["party_branch_id"] = c.id;
        api().put("/api/party_members/" + QString::number(id_of(member)), b, context, std::move(done));
      },
      [win, after = std::move(after)](const ApiResult&) {
        win->close();
        if (after) after();
      });
  win->show();
}

// Records an award for a member. The name, identity number and branch are prefilled but can be
// edited; the links to the member and resident come from the record passed in, not from those
// fields.
void open_award_form(Workspace& ws, const QJsonObject& member, std::function<void()> after) {
  const int year = today().year();
  DialogShell shell = dialog_shell(ws, "优秀党员评选", "480x480");
  auto* form = new RecordForm(
      shell,
      {{.label = "姓名", .key = "name"},
       {.label = "身份证", .key = "id_card"},
       {.label = "党支部", .key = "party_branch"},
       {.label = "评选年度", .key = "award_year", .kind = Kind::number, .when_empty = QJsonValue(year)},
       {.label = "荣誉称号", .key = "award_title", .when_empty = QJsonValue("优秀党员")},
       {.label = "表彰层级(村/镇/县)", .key = "award_level"},
       {.label = "表彰日期", .key = "award_date", .kind = Kind::date},
       {.label = "备注", .key = "remark"}});
  form->say_in_box(true);
  // The year and title appear here as the values first shown and above as when_empty, so the two
  // places should be changed together.
  QJsonObject shown{{"award_year", year}, {"award_title", "优秀党员"}};
  for (const char* key : {"name", "id_card", "party_branch"})
    if (member.contains(key)) shown[key] = member.value(key);
  form->fill(shown);
  QDialog* win = shell.win;
  const qint64 member_id = id_of(member);
  const qint64 resident_id = id_of(member, "resident_id");
  form->add_submit(
      "保存",
      [member_id, resident_id](const QJsonObject& body, QObject* context, ApiCallback done) {
        QJsonObject b = body;
        // Without a positive id the link is sent as null, so an award can be saved for someone
        // with no member or resident record.
        b["party_member_id"] = member_id > 0 ? QJsonValue(member_id) : QJsonValue(QJsonValue::Null);
        b["resident_id"] = resident_id > 0 ? QJsonValue(resident_id) : QJsonValue(QJsonValue::Null);
        api().post("/api/party-awards", b, context, std::move(done));
      },
      [win, after = std::move(after)](const ApiResult&) {
        win->close();
        if (after) after();
      });
  win->show();
}

void open_branch_binding(const DialogOrigin& from, const QJsonObject& resident, const QJsonObject& specials) {
  // A user who may not write gets no dialog and no message.
  if (!from.ws.user().can_write()) return;
  // The branches are asked for when the dialog opens; a failure leaves the
  // placeholder alone.
  const DialogOrigin origin = from;
  // The request is tied to the window the call came from, or to the main window when there is
  // none. The lambda works on copies, because the references passed in may be gone when the answer
  // comes.
  QWidget* context = from.over ? from.over : from.ws.main_widget();
  api().get("/api/party-branches", {{"q", ""}, {"page_size", "200"}}, context,
            [origin, resident, specials](const ApiResult& r) {
              // After a failed request the list is empty, so the dialog still opens but its save
              // stops at the warning to choose a branch.
              show_branch_binding(origin, resident, specials,
                                  r.ok ? branch_choices(r.items()) : QList<BranchChoice>{});
            });
}

}  // namespace tamsu::client
