/*
 * Defines the duplicate search and the data checkup as two ScanPages that differ in their ScanDef:
 * texts, route, columns, and the functions that sum up an answer and open a finding. Two tables
 * turn type codes into labels and also set the order of the summary. Opening a finding from either
 * page ends in open_quality_record(). The tables and list definitions are built on first use and
 * live until the program ends, so the pointers to them in the ScanDefs stay valid.
 */
#include "client/pages/analytics/quality_lists.h"

#include <QJsonArray>
#include <QList>
#include <QPair>
#include <algorithm>

#include "client/core/json_values.h"
#include "client/core/labels.h"
#include "client/core/workspace.h"
#include "client/pages/analytics/scan_page.h"
#include "client/widgets/dialog_shell.h"

namespace tamsu::client {

namespace {

// Separates the parts of a summary line.
constexpr QChar kIdeographicSpace(0x3000);

using TypeLabels = QList<QPair<QString, QString>>;

const TypeLabels& duplicate_labels() {
  static const TypeLabels labels = {{"exact_id_card", "身份证完全相同"},
                                    {"name_birth", "同名同生日"},
                                    {"name_phone_tail", "同名同手机尾号"},
                                    {"same_addr_name", "同址不同户同名"}};
  return labels;
}

const TypeLabels& checkup_labels() {
  static const TypeLabels labels = {{"missing_head", "缺户主"},
                                    {"missing_id_card", "无身份证"},
                                    {"invalid_id_card", "身份证异常"},
                                    {"orphan_resident", "未挂户"},
                                    {"separated_no_address", "人户分离无住址"},
                                    {"vacant_ok", "空挂户提示"},
                                    {"special_unlinked", "专项未关联"},
                                    {"head_name_mismatch", "户主姓名不一致"},
                                    {"id_card_check_char", "身份证校验位不符"},
                                    {"family_conflict", "家庭关系矛盾"}};
  return labels;
}

QString label_in(const TypeLabels& labels, const QString& type) {
  for (const auto& [code, label] : labels)
    if (code == type) return label;
  // A code the table lacks is shown as it is, so a new type in an answer stays visible.
  return type;
}

// The answer's counts per type as "label count", in the order of the label
// table (types it lacks after them, by name); types without findings and
// those in `skip` are left out.
QStringList summary_entries(const QJsonObject& counts, const TypeLabels& labels,
                            const QStringList& skip = {}) {
  // With the duplicate labels, counts of zeta 1, name_birth 3 and exact_id_card 2 come out as
  // "身份证完全相同 2", "同名同生日 3", "zeta 1".
  QStringList types;
  for (const auto& [code, label] : labels)
    if (counts.contains(code)) types << code;
  QStringList others;
  for (const QString& key : counts.keys())
    if (!types.contains(key)) others << key;
  std::sort(others.begin(), others.end());
  types += others;
  QStringList entries;
  for (const QString& type : types) {
    // Going through QVariant also accepts a count sent as a numeric string; anything unreadable
    // becomes 0 and is left out.
    const qint64 n = counts.value(type).toVariant().toLongLong();
    if (n <= 0 || skip.contains(type)) continue;
    entries << label_in(labels, type) + " " + QString::number(n);
  }
  return entries;
}

QString duplicates_summary(const QJsonObject& answer) {
  const qint64 groups = id_of(answer.value("total_groups"));
  // The group total alone decides here: at 0 the counts per type are not looked at. Two groups of
  // name_birth read "共 2 组", then "同名同生日 2".
  if (groups <= 0) return "未发现疑似重复";
  QStringList parts{"共 " + QString::number(groups) + " 组"};
  parts += summary_entries(answer.value("summary").toObject(), duplicate_labels());
  return parts.join(kIdeographicSpace);
}

QString checkup_summary(const QJsonObject& answer) {
  const QStringList entries =
      summary_entries(answer.value("summary").toObject(), checkup_labels(), {"vacant_ok"});
  const qint64 total = id_of(answer.value("total"));
  // vacant_ok is skipped above, so an answer with a total of 0 and nothing but such findings still
  // reads "数据较完整". With a positive total the score and total are shown even when no entry is left.
  if (total <= 0 && entries.isEmpty()) return "数据较完整";
  QStringList parts{"健康分 " + value_text(answer.value("score")), "问题 " + QString::number(total) + " 项"};
  parts += entries;
  return parts.join(kIdeographicSpace);
}

// A group opens the dossier of its first person's household, else that
// person's card.
void open_duplicate_group(Workspace& ws, const QJsonObject& group) {
  // first() on an empty array yields an undefined value, which turns into an empty object, so a
  // group without people opens nothing.
  const QJsonObject first = group.value("items").toArray().first().toObject();
  if (first.isEmpty()) return;
  const qint64 hid = id_of(first.value("household_id"));
  if (hid > 0)
    open_quality_record(ws, "households", hid);
  else
    open_quality_record(ws, "residents", id_of(first.value("id")));
}

void open_checkup_issue(Workspace& ws, const QJsonObject& issue) {
  // The finding itself names the page to go to, unlike a duplicate group, where the household id
  // decides.
  open_quality_record(ws, issue.value("goto").toString(), id_of(issue.value("ref_id")));
}

// The first `n` values of the group's people.
QString people(const QJsonObject& group, const char* field, qsizetype n, const QString& sep) {
  QStringList out;
  for (const auto& v : group.value("items").toArray()) {
    // People past the limit are dropped without a mark. A person lacking the field still takes up
    // one of the places.
    if (out.size() >= n) break;
    out << value_text(v.toObject().value(field));
  }
  return out.join(sep);
}

// The record of a finding as a person knows it: "居民 张三", else the kind
// and the id ("户籍户#12").
QString checkup_record_text(const QJsonObject& issue) {
  const QString kind = record_kind_label(issue.value("ref_type").toString());
  const QString name = issue.value("ref_name").toString();
  if (!name.isEmpty()) return kind + " " + name;
  const QString id = value_text(issue.value("ref_id"));
  // Without a name and an id the kind stands alone, so no bare "#" is shown.
  return id.isEmpty() ? kind : kind + "#" + id;
}

Page* scan_page(const PageContext& context, const QString& name, ScanDef def) {
  auto* page = new ScanPage(context.ws, std::move(def), context.parent);
  // Both pages are of the same class, so the object name is what tells them apart in a lookup or
  // style sheet.
  page->setObjectName(name);
  return page;
}

}  // namespace

QString duplicate_type_label(const QString& type) { return label_in(duplicate_labels(), type); }
QString checkup_type_label(const QString& type) { return label_in(checkup_labels(), type); }

void open_quality_record(Workspace& ws, const QString& go_to, qint64 ref_id) {
  if (go_to.isEmpty()) return;
  // The page is switched before the id is tested, so a finding without a usable id still leads to
  // the right list. Kinds other than the two below stop there too.
  ws.show_kind(go_to);
  if (ref_id <= 0) return;
  if (go_to == "households")
    ws.open_household_dossier(ref_id);
  else if (go_to == "residents")
    ws.open_resident_card(ref_id);
}

const ListDef& duplicate_groups_list() {
  static const ListDef d = [] {
    ListDef d;
    d.kind = "duplicates";
    d.title = "智能查重";
    // names and ids are put together from the people under the group's items, at most six names
    // and eight ids, to keep the cells short.
    d.columns = {
        column("severity", "级别", 50),
        column("type", "类型", 120,
               [](const QJsonObject& g) { return duplicate_type_label(g.value("type").toString()); }),
        column("title", "说明", 280),
        column("names", "涉及姓名", 200, [](const QJsonObject& g) { return people(g, "name", 6, "、"); }),
        column("ids", "居民ID", 160, [](const QJsonObject& g) { return people(g, "id", 8, ","); }),
    };
    return d;
  }();
  return d;
}

const ListDef& checkup_issues_list() {
  static const ListDef d = [] {
    ListDef d;
    d.kind = "checkup";
    d.title = "数据质检";
    // The ref column is composed from ref_type, ref_name and ref_id by checkup_record_text().
    d.columns = {
        column("severity", "级别", 50),
        column("type", "类型", 140,
               [](const QJsonObject& i) { return checkup_type_label(i.value("type").toString()); }),
        column("title", "问题", 520),
        column("ref", "关联", 100, checkup_record_text),
    };
    return d;
  }();
  return d;
}

Page* make_duplicates_page(const PageContext& context) {
  // Designated initialisers must keep the order in which ScanDef declares its fields, so a new
  // entry can't be put just anywhere.
  return scan_page(context, "duplicates_page",
                   {.button = "开始扫描",
                    .idle = "点击「开始扫描」查找疑似同一人",
                    .route = "/api/quality/duplicates",
                    .items_key = "groups",
                    .list = &duplicate_groups_list(),
                    .summary = duplicates_summary,
                    .open = open_duplicate_group});
}

Page* make_checkup_page(const PageContext& context) {
  // The findings lie directly under "items" in this answer, while the duplicates answer has
  // "groups", each with "items" of its own.
  return scan_page(context, "checkup_page",
                   {.button = "开始体检",
                    .idle = "点击「开始体检」检查数据完整性",
                    .route = "/api/quality/checkup",
                    .items_key = "items",
                    .list = &checkup_issues_list(),
                    .summary = checkup_summary,
                    .open = open_checkup_issue});
}

}  // namespace tamsu::client
