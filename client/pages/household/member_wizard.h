// What the head-change and split wizards share: the choice of a living
// member, the service's preview for the member chosen now, and the one
// change the wizard sends, its button held while either runs.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <functional>

#include "client/core/api.h"
#include "client/pages/household/household_dialog_kit.h"

class QComboBox;
class QPushButton;

namespace tamsu::client {

class MemberWizard : public QObject {
 public:
  MemberWizard(const DialogOrigin& from, qint64 household_id, const DialogShell& shell);

 protected:
  DialogOrigin from_;
  qint64 hid_;
  DialogShell shell_;
  QComboBox* head_ = nullptr;
  QPushButton* confirm_ = nullptr;

  // A choice named "new_head" of `living`, on the first member not recorded
  // as head; asks `preview` at once and whenever the choice changes.
  void add_head_choice(const QString& label, const QJsonArray& living, std::function<void()> preview);
  qint64 chosen() const;
  // The footer's button; `run` only while it is enabled.
  void add_confirm(const QString& text, std::function<void()> run);

  // Asks `GET /api/households/{hid}/{verb}`: the button waits for it so that
  // nothing is sent for another member than the one shown, and an answer
  // about an earlier choice is dropped. A failure says "预览失败".
  void ask_preview(const QString& verb, const Params& params, std::function<void(const QJsonObject&)> show,
                   std::function<void()> failed = {});
  // Sends `POST /api/households/{hid}/{verb}`; a refusal says "失败".
  void send_change(const QString& verb, const QJsonObject& body,
                   std::function<void(const QJsonObject&)> done);
  // Holds the button while a question about the change is open.
  void set_asking(bool asking);

 private:
  LatestAnswer previews_;
  bool previewing_ = false;
  bool busy_ = false;
  void hold_confirm();
  QString path(const QString& verb) const;
};

}  // namespace tamsu::client
