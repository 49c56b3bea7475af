// "新建网格": a new grid with its name, code, buildings and remark.
#pragma once

#include <functional>

namespace tamsu::client {

class Workspace;

// `after` runs once the grid is created.
void open_grid_form(Workspace& ws, std::function<void()> after);

}  // namespace tamsu::client
