/*
 * Offers the village groups in a combo box and reads the choice back as JSON. A new box starts
 * with one item that has no data, load_group_choices appends the fetched groups behind it, and
 * chosen_group_id reads the current item's data, so missing data is what stands for 未分组
 * throughout.
 */
#include "client/pages/registry/group_choices.h"

#include <QComboBox>
#include <QJsonArray>

#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/widgets/dialog_shell.h"

namespace tamsu::client {

QComboBox* new_group_choice() {
  auto* choice = new QComboBox;
  choice->setObjectName("group_id");
  choice->addItem("未分组", QVariant());
  choice->setFixedHeight(34);
  choice->setMaximumWidth(420);
  choice->setFont(font_ui(12));
  choice->setStyleSheet(entry_style());
  return choice;
}

void load_group_choices(QComboBox* choice, const QVariant& current,
                        std::function<void(const ApiResult&)> done) {
  // The answer's items are appended without clearing the box, so load each box once.
  api().get("/api/groups/options", {}, choice, [choice, current, done](const ApiResult& r) {
    if (r.ok) {
      for (const auto& v : r.items()) {
        const QJsonObject g = v.toObject();
        const qint64 id = id_of(g);
        choice->addItem(QString::number(id) + " · " + value_text(g.value("name")), id);
      }
      if (current.isValid() && !current.isNull()) {
        // The items carry a qint64, so `current` is converted before the search; an id that is not
        // found leaves the selection alone.
        const int at = choice->findData(current.toLongLong());
        if (at >= 0) choice->setCurrentIndex(at);
      }
    }
    if (done) done(r);
  });
}

QJsonValue chosen_group_id(const QComboBox* choice) {
  const QVariant id = choice->currentData();
  if (!id.isValid() || id.isNull()) return QJsonValue::Null;
  return id.toLongLong();
}

}  // namespace tamsu::client
