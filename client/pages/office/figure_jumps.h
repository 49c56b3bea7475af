// Where the office's figures lead: the page and the filters each kind of
// figure opens, shared by the workbench, the dashboard and the analytics
// screen so that one figure opens one list wherever it is shown.
#pragma once

#include <QJsonObject>
#include <QString>

#include "client/core/workspace.h"

namespace tamsu::client {

struct Jump {
  QString kind;
  JumpFilters filters;

  void go(Workspace& ws) const { ws.jump(kind, filters); }
};

// A page with no filters to set.
Jump page_jump(const QString& kind);
// Living residents, of one gender when given.
Jump living_jump(const QString& gender = {});
// Living residents of `from` years and older, up to `to` when it is 0 or more.
Jump age_jump(int from, int to = -1);
// Deceased residents.
Jump deceased_jump();
// Deceased residents who died from the first of this year / this month to
// today (the client's today).
Jump deaths_this_year_jump();
Jump deaths_this_month_jump();
// All households, whatever mark an earlier jump chose.
Jump households_jump();
// Households with the mark "空挂户" or "人户分离".
Jump marked_households_jump(const QString& mark);
// Veterans by service type ("退役军人" or "现役军人"; all of them for
// "全部类型").
Jump veterans_jump(const QString& service_status);
// The Party tab on one branch, or on one status's roster.
Jump party_branch_jump(qint64 branch_id);
Jump party_status_jump(const QString& status);
// Disputes of one status ("全部状态" for all); the status chosen stays when
// empty.
Jump disputes_jump(const QString& status = {});

// An age-group bar ("0-17", "18-35", "36-59", "60+"; anything else: the
// living).
Jump age_group_jump(const QString& label);
// A special-group bar by its label: "军人"/"退役军人" all veterans, "党员" the
// Party tab, "低保户", "特困户", "残疾人" their lists; anything else the living.
Jump special_jump(const QString& label);
// An elderly figure ({label, threshold, count}): the living from its
// threshold, else the digits of its label, else 60.
Jump elderly_jump(const QJsonObject& item);

}  // namespace tamsu::client
