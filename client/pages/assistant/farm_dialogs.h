// The farm page's dialogs: a planting row's form, the large grower's fill,
// the clearing with its confirm word, and the two summaries and the
// analysis, each over the main window.
#pragma once

#include <QJsonObject>
#include <functional>

#include "client/pages/assistant/farm_rows.h"

namespace tamsu::client {

class Workspace;

// "编辑 · <household>": the row chosen in the table (`rows_answer` is the
// plot's /plantings answer). A planting row is saved in place; a plot
// without the row opens a new one. `after` runs once saved.
void open_planting_form(Workspace& ws, const FarmRow& row, const QJsonObject& rows_answer,
                        std::function<void()> after);

// "种田大户批量填": gives every unsplit plot of `filters` (village,
// group_name) to one grower.
void open_big_planter_dialog(Workspace& ws, const QJsonObject& filters, std::function<void()> after);

// "清空种田数据": the planting rows only, or the plots too.
void open_clear_dialog(Workspace& ws, std::function<void()> after);

// "村组汇总", "种植人汇总" and "种田数据分析": fetched, then shown; a failure
// says "失败".
void open_village_group_summary(Workspace& ws);
void open_planter_summary(Workspace& ws);
void open_farm_analysis(Workspace& ws);

}  // namespace tamsu::client
