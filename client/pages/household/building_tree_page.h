// The building tree (楼栋视图): building, unit, house and the households
// registered in each house; a household opens its dossier.
#pragma once

#include <QString>

#include "client/widgets/page.h"

namespace tamsu::client {

// "3" → "3栋", "安置小区2栋" and "未分楼栋" as they are: the suffix goes only
// after a bare number or letter.
QString tree_label(const QString& name, const QString& suffix);

// Named "building_tree"; its tree "tree".
Page* make_building_tree(const PageContext& context);

}  // namespace tamsu::client
