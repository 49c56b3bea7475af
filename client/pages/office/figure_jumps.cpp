/*
 * Turns each figure of the office pages into a Jump, a page kind with its filters. The functions
 * only build the value; nothing opens until the caller runs go() on it. The label-based ones at
 * the end choose among the simpler ones above them, so a filter changed there changes for the bars
 * too. The filter keys and the Chinese values have to match those of the list that is opened.
 */
#include "client/pages/office/figure_jumps.h"

#include "client/core/clock.h"

namespace tamsu::client {

namespace {

const char* kDate = "yyyy-MM-dd";

Jump residents(JumpFilters filters) { return {"residents", std::move(filters)}; }

// Both days are sent as bounds, together with the deceased status.
Jump deaths_between(const QDate& from, const QDate& to) {
  return residents(
      {{"life_status", "去世"}, {"death_from", from.toString(kDate)}, {"death_to", to.toString(kDate)}});
}

}  // namespace

Jump page_jump(const QString& kind) { return {kind, {}}; }

Jump living_jump(const QString& gender) {
  JumpFilters f{{"life_status", "在世"}};
  if (!gender.isEmpty()) f.insert("gender", gender);
  return residents(f);
}

Jump age_jump(int from, int to) {
  JumpFilters f{{"life_status", "在世"}, {"age_min", QString::number(from)}};
  if (to >= 0) f.insert("age_max", QString::number(to));
  return residents(f);
}

Jump deceased_jump() { return residents({{"life_status", "去世"}}); }

Jump deaths_this_year_jump() {
  // The day is read once, so both ends of the range come from the same date even around midnight.
  // On 14 May this gives 1 January to 14 May, and the month's version below 1 May to 14 May.
  const QDate day = today();
  return deaths_between(QDate(day.year(), 1, 1), day);
}

Jump deaths_this_month_jump() {
  const QDate day = today();
  return deaths_between(QDate(day.year(), day.month(), 1), day);
}

Jump households_jump() { return {"households", {{"flag", "全部标记"}}}; }

Jump marked_households_jump(const QString& mark) { return {"households", {{"flag", mark}}}; }

Jump veterans_jump(const QString& service_status) {
  return {"veterans", {{"service_status", service_status}}};
}

Jump party_branch_jump(qint64 branch_id) {
  return {"party_members", {{"party_branch_id", QString::number(branch_id)}}};
}

Jump party_status_jump(const QString& status) { return {"party_members", {{"party_status", status}}}; }

Jump disputes_jump(const QString& status) {
  JumpFilters f;
  if (!status.isEmpty()) f.insert("status", status);
  return {"disputes", f};
}

Jump age_group_jump(const QString& label) {
  if (label == "0-17") return age_jump(0, 17);
  if (label == "18-35") return age_jump(18, 35);
  if (label == "36-59") return age_jump(36, 59);
  // Leaves out the upper age, so no age_max filter is set.
  if (label == "60+") return age_jump(60);
  return living_jump();
}

Jump special_jump(const QString& label) {
  if (label == "军人" || label == "退役军人") return veterans_jump("全部类型");
  if (label == "党员") return page_jump("party_members");
  if (label == "低保户") return page_jump("dibao_households");
  if (label == "特困户") return page_jump("tekun_households");
  if (label == "残疾人") return page_jump("disabled_persons");
  return living_jump();
}

Jump elderly_jump(const QJsonObject& item) {
  // A threshold that is absent, not a whole number or negative falls through to the label; 0 is
  // accepted as it is. For example, the label "80+" yields 80, and a label without digits makes
  // toInt fail, which gives 60.
  int threshold = item.value("threshold").toInt(-1);
  if (threshold < 0) {
    QString digits;
    for (const QChar ch : item.value("label").toString())
      if (ch >= '0' && ch <= '9') digits += ch;
    bool ok = false;
    threshold = digits.toInt(&ok);
    if (!ok) threshold = 60;
  }
  return age_jump(threshold);
}

}  // namespace tamsu::client
