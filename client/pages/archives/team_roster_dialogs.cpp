/*
 * Adds, edits and switches the terms of team roster members, all through the committee_members
 * route. Adding forks by team type: stationed cadres are typed into a form, other members are
 * picked from the residents through pick_resident, and grid workers first wait for the list of
 * grids. Editing loads the grids in the same way, then opens one form shaped by the team and by
 * whether the member is a resident. Edits and term changes send the member's record back with a
 * PUT, so values the user did not touch are copied from the record that was listed. Grids are
 * shown by label and turned back into ids on sending.
 */
#include "client/pages/archives/team_roster_dialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

#include "client/core/api.h"
#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/lists/list_tab.h"
#include "client/pages/archives/pick_and_fill.h"
#include "client/pages/archives/special_archives.h"
#include "client/widgets/dialog_shell.h"
#include "client/widgets/record_form.h"

namespace tamsu::client {

namespace {

using Kind = FormField::Kind;

// fetch_grid_choices puts this label first, paired with null, so choosing it sends a null grid_id.
constexpr const char* kNoGrid = "（不挂网格）";
const QStringList kGenders = {"男", "女", "未知"};

QString text_of(const QJsonObject& o, const char* key) { return value_text(o.value(key)); }

// Used for the picker's term dates, where a blank entry has to travel as null and not as an empty
// string.
QJsonValue text_or_null(const QString& s) {
  return s.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s);
}

QString member_path(const QJsonObject& member) {
  return "/api/committee_members/" + QString::number(id_of(member));
}

// The grid's id of a chosen label (null for none).
QJsonValue grid_of(const GridChoices& choices, const QString& label) {
  // The first entry with this label wins. A label that is not in the list gives null, the same as
  // choosing no grid.
  for (const auto& [text, id] : choices)
    if (text == label) return id;
  return QJsonValue::Null;
}

// Keeps the order of the choices, so the entry for no grid stays first and is the one preselected
// in the add dialog.
QStringList labels_of(const GridChoices& choices) {
  QStringList out;
  for (const auto& c : choices) out << c.first;
  return out;
}

QLabel* hint_label(const QString& text) {
  auto* hint = new QLabel(text);
  hint->setObjectName("team_hint");
  hint->setWordWrap(true);
  hint->setFont(font_ui(12));
  hint->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
  hint->setContentsMargins(10, 8, 0, 4);
  return hint;
}

// Committee, finance and grid members are residents, picked from the
// registry.
void add_resident_member(Workspace& ws, const SpecialArchive& team, const GridChoices& grids) {
  // `team` and `grids` are only read during this call. What the dialog needs later is captured by
  // value below, since it stays open after this function returns.
  const QString type = team.team_type;
  const TeamRoles roles = team_roles(type);
  const bool grid = type == "grid";
  ResidentPick pick;
  pick.title = "添加" + roles.title_word;
  pick.size = "580x700";
  pick.hint = grid ? "请先选择户籍居民，再填写职务、分管分工，并可挂到具体网格"
                   : "请先选择户籍居民，再填写职务、分管分工与任期";
  pick.search_placeholder = "搜索居民后点查询";
  pick.search_button = "查询居民";
  pick.table_heading = "可选居民";
  pick.confirm = "确定添加";
  pick.no_pick = "请先选择居民";
  pick.not_found = "未找到所选居民";
  // The default role is selected by its text, so it has to be one of the roles offered; otherwise
  // the picker falls back to the first of them.
  pick.fields = {{"role_title", "职务*", roles.roles, roles.default_role}, {"duty_desc", "分管分工"}};
  // Offered for grid workers only. The values are labels, which the body function turns back into
  // ids with the same list.
  if (grid) pick.fields << PickField{"grid_id", "负责网格", labels_of(grids)};
  pick.fields << PickField{"term_start", "任期起(YYYY-MM-DD)"} << PickField{"term_end", "任期止(YYYY-MM-DD)"}
              << PickField{"address", "地址"} << PickField{"remark", "备注"};
  pick.route = "/api/committee_members";
  pick.body = [type, roles, grid, grids](const QJsonObject& r, const QMap<QString, QString>& v, QString*) {
    const QString role = v.value("role_title");
    const QString address = v.value("address");
    // An empty role falls back to the team's default and an empty address to the resident's own. A
    // new member is entered as in office.
    QJsonObject b{{"resident_id", id_of(r)},
                  {"role_title", role.isEmpty() ? roles.default_role : role},
                  {"duty_desc", v.value("duty_desc")},
                  {"team_type", type},
                  {"term_start", text_or_null(v.value("term_start"))},
                  {"term_end", text_or_null(v.value("term_end"))},
                  {"address", address.isEmpty() ? text_of(r, "address") : address},
                  {"remark", v.value("remark")},
                  {"is_current", true}};
    if (grid) b["grid_id"] = grid_of(grids, v.value("grid_id"));
    return b;
  };
  pick.reloads = {team.list.kind};
  Workspace* w = &ws;
  pick.after = [w](const QJsonObject& r) {
    // Shown over the main window because the picker has already closed when `after` runs.
    ui().info(w->main_widget(), "完成", "已添加：" + text_of(r, "name"));
  };
  pick_resident(ws, pick);
}

// Stationed cadres mostly come from outside the village: entered by name.
void add_outside_cadre(Workspace& ws, const SpecialArchive& team) {
  const TeamRoles roles = team_roles("stationed");
  DialogShell shell = dialog_shell(ws, "添加驻村干部", "520x520");
  shell.layout->addWidget(hint_label("驻村干部一般非本村户籍，请直接填写姓名；职务可选辅警等。"));
  auto* form = new RecordForm(
      shell, {{.label = "姓名*", .key = "name", .required = true},
              {.label = "性别", .key = "gender", .kind = Kind::choice, .choices = kGenders},
              {.label = "手机（选填）", .key = "phone"},
              {.label = "职务*", .key = "role_title", .kind = Kind::choice, .choices = roles.roles},
              {.label = "分管分工", .key = "duty_desc"},
              {.label = "任期起(YYYY-MM-DD)", .key = "term_start", .kind = Kind::date},
              {.label = "任期止(YYYY-MM-DD)", .key = "term_end", .kind = Kind::date},
              {.label = "单位/住址（选填）", .key = "address"},
              {.label = "备注", .key = "remark"}});
  form->say_in_box(true);
  // The first items of the two lists are 男 and 第一书记, so the intended starting values, 未知 and 驻村干部,
  // are set explicitly.
  form->fill({{"gender", "未知"}, {"role_title", roles.default_role}});
  Workspace* w = &ws;
  QDialog* win = shell.win;
  const QString kind = team.list.kind;
  // The sending function and the success function are separate closures, and only the first sees
  // the form's values. This shared string carries the name across for the closing message.
  auto sent_name = std::make_shared<QString>();
  form->add_submit(
      "确定添加",
      [sent_name](const QJsonObject& body, QObject* context, ApiCallback done) {
        // The form does not ask for the team or the term state, so they are added to a copy. No
        // resident_id is sent; the edit form and the term switch treat a cadre whose resident_id
        // is not above zero as an outsider.
        QJsonObject b = body;
        b["team_type"] = "stationed";
        b["is_current"] = true;
        *sent_name = value_text(b.value("name"));
        api().post("/api/committee_members", b, context, std::move(done));
      },
      [w, win, kind, sent_name](const ApiResult&) {
        win->close();
        w->reload_list(kind);
        ui().info(w->main_widget(), "完成", "已添加驻村干部：" + *sent_name);
      });
  win->show();
}

// The grids arrive by value because a grid that is no longer listed may be added to them below.
// `member` must be the full record, as the update copies hidden values from it.
void open_member_form(ListTab& tab, const QString& team_type, const QJsonObject& member, GridChoices grids) {
  Workspace& ws = tab.workspace();
  const TeamRoles roles = team_roles(team_type);
  const bool grid = team_type == "grid";
  // Only a stationed cadre without a resident behind the entry has name, gender and phone edited
  // here; for others these fields are neither shown nor sent.
  const bool outside = team_type == "stationed" && id_of(member, "resident_id") <= 0;
  const QString name = text_of(member, "name");

  QList<FormField> fields;
  if (outside) {
    QStringList genders = kGenders;
    const QString gender = text_of(member, "gender");
    // A stored gender outside the usual three is added as a further choice, so opening and saving
    // the form does not change it.
    if (!gender.isEmpty() && !genders.contains(gender)) genders << gender;
    fields << FormField{.label = "姓名*", .key = "name", .required = true}
           << FormField{.label = "性别", .key = "gender", .kind = Kind::choice, .choices = genders}
           << FormField{.label = "手机", .key = "phone"};
  }
  // A role typed or imported outside the list stays as it is.
  QStringList offered = roles.roles;
  const QString role = text_of(member, "role_title");
  if (!role.isEmpty() && !offered.contains(role)) offered << role;
  fields << FormField{.label = "职务", .key = "role_title", .kind = Kind::choice, .choices = offered}
         << FormField{.label = "分管分工", .key = "duty_desc"};
  // A copy, because the grid field needs a label where the record holds an id, while saving still
  // reads the original member.
  QJsonObject shown = member;
  if (grid) {
    // The member's grid by its id, else by the name it was listed with
    // (kept selectable when the grid has gone since).
    const QJsonValue gid = member.value("grid_id");
    QString label;
    // The test for an id above zero keeps the entry for no grid from matching.
    for (const auto& [text, id] : grids)
      if (!gid.isNull() && id_of(id) == id_of(gid) && id_of(gid) > 0) label = text;
    const QString stored = text_of(member, "grid_name");
    if (label.isEmpty() && !stored.isEmpty()) {
      label = stored;
      // Suppose the member has grid 7, named 一号网格, and neither that id nor that name is in the
      // list. The pair (一号网格, 7) is added, so saving without a change sends 7 again instead of
      // null.
      if (!labels_of(grids).contains(stored)) grids << qMakePair(stored, gid);
    }
    shown["grid_id"] = label.isEmpty() ? kNoGrid : label;
    fields << FormField{
        .label = "负责网格", .key = "grid_id", .kind = Kind::choice, .choices = labels_of(grids)};
  }
  fields << FormField{.label = "任期起(YYYY-MM-DD)", .key = "term_start", .kind = Kind::date}
         << FormField{.label = "任期止(YYYY-MM-DD)", .key = "term_end", .kind = Kind::date}
         << FormField{.label = "地址", .key = "address"} << FormField{.label = "备注", .key = "remark"};

  DialogShell shell =
      dialog_shell(ws, "编辑" + roles.title_word + " · " + name, grid || outside ? "500x560" : "480x500");
  auto* form = new RecordForm(shell, fields);
  form->say_in_box(true);
  form->fill(shown);
  QDialog* win = shell.win;
  // The tab can be closed while the form is open or the request is under way; the guarded pointer
  // then reads as null and the reload is skipped.
  QPointer<ListTab> page(&tab);
  Workspace* w = &ws;
  const QString path = member_path(member);
  form->add_submit(
      "确定保存",
      [member, roles, grid, outside, grids, path](const QJsonObject& body, QObject* context,
                                                  ApiCallback done) {
        // resident_id, is_current and sort_order are not on the form and come from the listed
        // record, so that the update carries them along unchanged.
        QJsonObject b{
            {"resident_id", member.value("resident_id")},
            {"role_title",
             body.value("role_title").toString().isEmpty() ? roles.default_role : body.value("role_title")},
            {"duty_desc", body.value("duty_desc")},
            {"term_start", body.value("term_start")},
            {"term_end", body.value("term_end")},
            {"address", body.value("address")},
            {"remark", body.value("remark")},
            {"is_current", truthy(member.value("is_current"))},
            {"sort_order", member.value("sort_order")}};
        // Uses the list as completed above, so the label of a grid kept only for this member still
        // finds its id.
        if (grid) b["grid_id"] = grid_of(grids, body.value("grid_id").toString());
        if (outside)
          for (const char* key : {"name", "phone", "gender"}) b[key] = body.value(key);
        api().put(path, b, context, std::move(done));
      },
      [w, win, page](const ApiResult&) {
        win->close();
        if (page) page->load();
        ui().info(w->main_widget(), "完成", "已保存");
      });
  win->show();
}

}  // namespace

// In each list the default role is one of the roles offered, which the preselection in the dialogs
// relies on; keep it so when the roles change.
TeamRoles team_roles(const QString& team_type) {
  if (team_type == "stationed")
    return {{"第一书记", "驻村队长", "驻村队员", "驻村干部", "辅警", "其他"}, "驻村干部", "驻村干部"};
  if (team_type == "finance")
    return {{"理财小组组长", "理财小组成员", "其他"}, "理财小组成员", "理财小组成员"};
  if (team_type == "grid") return {{"网格长", "网格员", "兼职网格员", "其他"}, "网格员", "网格员"};
  TeamRoles committee{{"村党组织书记", "村委会主任", "村党组织副书记", "村委会副主任", "村委委员",
                       "监委会主任", "监委会委员", "村务监督员", "其他"},
                      "村委委员",
                      "村委成员"};
  // A type not handled above still gets the committee's roles, but with the neutral word 成员 in
  // titles.
  if (team_type != "committee") committee.title_word = "成员";
  return committee;
}

void fetch_grid_choices(QObject* context, std::function<void(const GridChoices& choices)> done) {
  api().get("/api/grids", {{"mine", "false"}}, context, [done = std::move(done)](const ApiResult& r) {
    // Starts with the entry for no grid, and `done` runs even when the request fails. The dialogs
    // then still open, with that single choice.
    GridChoices choices = {{kNoGrid, QJsonValue::Null}};
    if (r.ok) {
      QJsonArray grids = r.items();
      // The grids may come under "list" instead; that key is tried only when the usual items are
      // empty.
      if (grids.isEmpty()) grids = r.object().value("list").toArray();
      for (const auto& v : grids) {
        const QJsonObject g = v.toObject();
        QString name = text_of(g, "name");
        if (name.isEmpty()) name = text_of(g, "grid_name");
        // Every grid needs a text to be chosen by. With neither name present, the grid with id 12
        // is shown as 网格#12.
        if (name.isEmpty()) name = "网格#" + text_of(g, "id");
        choices << qMakePair(name, QJsonValue(id_of(g)));
      }
    }
    done(choices);
  });
}

// Stationed cadres are typed in, and committee and finance members go straight to the picker with
// no grids. Only the grid team waits for a request before its dialog opens.
void add_team_member(Workspace& ws, const SpecialArchive& team) {
  if (team.team_type == "stationed") return add_outside_cadre(ws, team);
  if (team.team_type != "grid") return add_resident_member(ws, team, {});
  Workspace* w = &ws;
  // The pointer is used after this function has returned, so `team` must live on, as the static
  // archive definitions do. A temporary would not do here.
  const SpecialArchive* t = &team;
  fetch_grid_choices(ws.main_widget(),
                     [w, t](const GridChoices& grids) { add_resident_member(*w, *t, grids); });
}

void edit_team_member(ListTab& tab, const QString& team_type, const QJsonObject& member) {
  // The check for writing rights stands here because double purposes meet in this function: the
  // edit action and opening a row both lead to it. An empty record has nothing to edit.
  if (member.isEmpty() || !tab.workspace().user().can_write()) return;
  if (team_type != "grid") return open_member_form(tab, team_type, member, {});
  QPointer<ListTab> page(&tab);
  // The member is copied and the tab guarded, since either could be gone when the grids arrive.
  fetch_grid_choices(&tab, [page, team_type, member](const GridChoices& grids) {
    if (page) open_member_form(*page, team_type, member, grids);
  });
}

void toggle_team_term(ListTab& tab, const QString& team_type, const QJsonObject& member) {
  if (member.isEmpty()) return;
  // Read once, before the question, so that what the user confirms and what is sent agree even if
  // the list reloads in between.
  const bool current = truthy(member.value("is_current"));
  const QString question =
      "确定将「" + text_of(member, "name") + "」设为" + (current ? "卸任" : "复任") + "？";
  QPointer<ListTab> page(&tab);
  ui().confirm(&tab, "确认", question, [page, team_type, member, current](bool yes) {
    if (!yes || !page) return;
    QJsonObject b;
    // The update carries the record's other values along with the new state. Here grid_id is
    // passed on as the stored id, with no label in between.
    for (const char* key : {"resident_id", "role_title", "duty_desc", "grid_id", "term_start", "term_end",
                            "address", "remark", "sort_order"})
      b[key] = member.value(key);
    // A cadre from outside keeps the name, phone and gender on file.
    if (team_type == "stationed" && id_of(member, "resident_id") <= 0)
      for (const char* key : {"name", "phone", "gender"}) b[key] = member.value(key);
    // The one value that changes: a member in office (在任) leaves it, and one who had left returns.
    b["is_current"] = !current;
    api().put(member_path(member), b, page, [page](const ApiResult& r) {
      if (!page) return;
      if (!r.ok) return ui().error(page, "失败", r.error);
      // Reloads instead of patching the row, because with the filter for members in office on, the
      // changed member may no longer belong in the list.
      page->load();
    });
  });
}

}  // namespace tamsu::client
