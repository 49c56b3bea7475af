// "分配网格员": a user account becomes a worker (or the leader) of a grid.
#pragma once

#include <QtGlobal>
#include <functional>

namespace tamsu::client {

class Workspace;

// `after` runs once the worker is assigned.
void open_grid_staff_dialog(Workspace& ws, qint64 gid, std::function<void()> after);

}  // namespace tamsu::client
