/*
 * Runs the steps shared by wizards that change a household through one chosen living member. A
 * derived class adds the choice and the confirm button, asks for previews with ask_preview and
 * sends with send_change. Two flags, one for a preview under way and one for a question or change,
 * together decide whether the button is enabled.
 */
#include "client/pages/household/member_wizard.h"

#include <QComboBox>
#include <QDialog>
#include <QPushButton>

#include "client/core/json_values.h"
#include "client/core/ui_port.h"
#include "client/widgets/input_habits.h"

namespace tamsu::client {

// Parented to the dialog, so the wizard is deleted along with it and needs no other owner.
MemberWizard::MemberWizard(const DialogOrigin& from, qint64 household_id, const DialogShell& shell)
    : QObject(shell.win), from_(from), hid_(household_id), shell_(shell) {}

void MemberWizard::add_head_choice(const QString& label, const QJsonArray& living,
                                   std::function<void()> preview) {
  head_ = add_choice(shell_.layout, label, "new_head", {});
  for (const auto& v : living) {
    const QJsonObject m = v.toObject();
    // The member's id travels as item data, where chosen() reads it back; an empty list has no
    // current data and yields 0.
    head_->addItem(member_label(m), id_of(m));
  }
  head_->setCurrentIndex(default_new_head(living));
  connect(head_, &QComboBox::currentIndexChanged, this, [preview] { preview(); });
}

qint64 MemberWizard::chosen() const { return head_->currentData().toLongLong(); }

void MemberWizard::add_confirm(const QString& text, std::function<void()> run) {
  confirm_ = primary_button(shell_.footer, text);
  connect(confirm_, &QPushButton::clicked, this, [this, run = std::move(run)] {
    if (confirm_->isEnabled()) run();
  });
}

QString MemberWizard::path(const QString& verb) const {
  return QStringLiteral("/api/households/%1/%2").arg(hid_).arg(verb);
}

void MemberWizard::hold_confirm() {
  // Either flag alone holds the button. The null test allows a call before add_confirm has made
  // it.
  if (confirm_) confirm_->setEnabled(!previewing_ && !busy_);
}

void MemberWizard::set_asking(bool asking) {
  busy_ = asking;
  hold_confirm();
}

void MemberWizard::ask_preview(const QString& verb, const Params& params,
                               std::function<void(const QJsonObject&)> show, std::function<void()> failed) {
  previewing_ = true;
  hold_confirm();
  // A dropped answer does not clear previewing_, so the button stays held until the newest one
  // arrives.
  api().get(path(verb), params, shell_.win,
            previews_.newest([this, show = std::move(show), failed = std::move(failed)](const ApiResult& r) {
              previewing_ = false;
              hold_confirm();
              if (r.ok) {
                show(r.object());
                // The preview's rows are fields of the dialog too.
                return adopt_new_fields(shell_.win);
              }
              if (failed) failed();
              ui().error(shell_.win, "预览失败", r.error);
            }));
}

void MemberWizard::send_change(const QString& verb, const QJsonObject& body,
                               std::function<void(const QJsonObject&)> done) {
  set_asking(true);
  api().post(path(verb), body, shell_.win, [this, done = std::move(done)](const ApiResult& r) {
    if (!r.ok) {
      set_asking(false);
      return ui().error(shell_.win, "失败", r.error);
    }
    // On success busy_ stays set: `done` must close the dialog or call set_asking(false), or the
    // button remains held.
    done(r.object());
  });
}

}  // namespace tamsu::client
