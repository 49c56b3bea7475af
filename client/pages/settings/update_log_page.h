// The "更新记录" page of the system menu: this client's version, what each
// version brought (newest first) and a button that checks for a newer one.
#pragma once

#include "client/widgets/page.h"

namespace tamsu::client {

class UpdateLogPage : public Page {
  Q_OBJECT
 public:
  UpdateLogPage(Workspace& ws, QWidget* parent = nullptr);
};

Page* make_update_log_page(const PageContext& context);

}  // namespace tamsu::client
