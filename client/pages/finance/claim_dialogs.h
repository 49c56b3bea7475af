// The dialogs of the reimbursement register: the claim form ("登待报账" /
// "修改报账"), combining claims into one invoice ("组合开票") and the cost
// items ("费用项设置").
#pragma once

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <functional>

namespace tamsu::client {

class Workspace;

// `claim` is {} for a new one. Past the first stage only the reason and
// the note can be changed. `items` are the cost-item names to choose from.
void open_claim_form(Workspace& ws, const QJsonObject& claim, const QStringList& items,
                     std::function<void()> saved);

// Combines the claims of `ids` under a cost item chosen from `items`;
// `combined` runs after the service made the invoice.
void open_bundle_dialog(Workspace& ws, const QList<qint64>& ids, const QStringList& items,
                        std::function<void()> combined);

// The cost items: listed at once, added and deleted; `names` is told the
// names after every load.
void open_cost_items(Workspace& ws, std::function<void(const QStringList& names)> names);

}  // namespace tamsu::client
