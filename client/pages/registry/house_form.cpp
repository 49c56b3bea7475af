/*
 * Opens a form of five text fields that posts the new house and, through its last callback,
 * reloads the "houses" list so that the new row appears.
 */
#include "client/pages/registry/house_form.h"

#include "client/core/api.h"
#include "client/core/workspace.h"
#include "client/widgets/dialog_shell.h"

namespace tamsu::client {

void open_house_form(Workspace& ws) {
  Workspace* w = &ws;
  simple_form(
      ws, "新增房屋",
      {{"building", "楼栋"}, {"unit", "单元"}, {"room_no", "门牌"}, {"address", "地址"}, {"remark", "备注"}},
      [](const QJsonObject& body, QObject* context, ApiCallback done) {
        api().post("/api/houses", body, context, std::move(done));
      },
      [w] { w->reload_list("houses"); });
}

}  // namespace tamsu::client
