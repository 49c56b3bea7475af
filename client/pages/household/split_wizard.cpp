// The split wizard: the chosen member leaves with the people the service
// proposes (spouse and children by the family links) or those the office
// ticks, into a new household.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/pages/household/member_wizard.h"

namespace tamsu::client {

namespace {

// Each choice of a head asks the service for a preview, whose answer fills the tick list;
// confirming checks the ticks, asks the user and then sends the split.
class SplitWizard final : public MemberWizard {
 public:
  using MemberWizard::MemberWizard;

  void build(const QJsonArray& living) {
    QVBoxLayout* body = shell_.layout;
    // With fewer than two living members only the refusal is shown. No confirm button is added, so
    // ask() cannot run with the fields still null.
    if (living.size() < 2) {
      body->addWidget(body_note("本户在世成员不足 2 人，无法分户", kRefusalColor));
      return;
    }
    living_count_ = static_cast<int>(living.size());
    add_head_choice("选择新户户主*", living, [this] { preview(); });
    number_ = add_entry(body, "新户号（可改）", "household_no");
    body->addWidget(field_label("带走哪些人（默认勾选：本人+配偶+子女）"));
    takes_ = new QWidget;
    takes_->setObjectName("take_list");
    auto* takes_layout = new QVBoxLayout(takes_);
    takes_layout->setContentsMargins(10, 2, 10, 2);
    takes_layout->setSpacing(4);
    body->addWidget(takes_);
    recalc_ = add_check(body, "分户后两边按绑定重算与户主关系", "recalc_from_links");
    add_confirm("确认分户", [this] { ask(); });
    // Fills the list for the initially chosen head; it has to come after takes_ is made, because
    // preview() empties that widget.
    preview();
  }

 private:
  int living_count_ = 0;
  QLineEdit* number_ = nullptr;
  QWidget* takes_ = nullptr;
  QCheckBox* recalc_ = nullptr;
  // Resident id and tick box of each person listed; the boxes belong to takes_, so the list must
  // be cleared whenever they are deleted.
  QList<QPair<qint64, QCheckBox*>> boxes_;

  void preview() {
    boxes_.clear();
    // Direct children only: deleting one takes its own children along, so a deeper search would
    // delete those twice. The layout is no widget and stays for the next answer.
    for (QWidget* w : takes_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete w;
    ask_preview("split-preview", {{"new_head_id", QString::number(chosen())}},
                [this](const QJsonObject& answer) { show_preview(answer); });
  }

  void show_preview(const QJsonObject& answer) {
    // The suggestion fills only an empty field, so a number typed by the user survives a change of
    // head, and so does an earlier suggestion.
    if (number_->text().trimmed().isEmpty())
      number_->setText(answer.value("suggested_household_no").toString());
    auto* layout = static_cast<QVBoxLayout*>(takes_->layout());
    for (const auto& v : answer.value("candidates").toArray()) {
      const QJsonObject c = v.toObject();
      const qint64 id = id_of(c);
      const QString relation = c.value("relation").toString().trimmed();
      const QString reason = c.value("reason").toString();
      QString text =
          QStringLiteral("%1（%2）")
              .arg(c.value("name").toString(), relation.isEmpty() ? QStringLiteral("-") : relation);
      if (!reason.isEmpty()) text += QChar(kWideSpace) + QStringLiteral("·") + reason;
      auto* box = new QCheckBox(text, takes_);
      box->setObjectName(QStringLiteral("take_%1").arg(id));
      box->setChecked(c.value("default_take").toBool());
      box->setFont(font_ui(12));
      layout->addWidget(box);
      boxes_.append({id, box});
    }
    if (answer.value("old_head_leaving").toBool()) {
      QLabel* warn = body_note("注意：原户主在带走名单中，留下的人将自动指定新户主", kRefusalColor, 11);
      // As a child of takes_ the warning goes away with the tick boxes at the next preview.
      warn->setParent(takes_);
      warn->setObjectName("old_head_leaving");
      layout->addWidget(warn);
    }
  }

  void ask() {
    const qint64 head = chosen();
    QList<qint64> take;
    for (const auto& [id, box] : boxes_)
      if (box->isChecked()) take.append(id);
    // The new head always leaves, ticked or not, and is added before the count is checked: with
    // four living members, three others ticked plus the head make four, and the split is refused.
    if (!take.contains(head)) take.append(head);
    // The service would refuse it too; said here before anything is sent.
    if (take.size() >= living_count_) return ui().error(shell_.win, "失败", "请至少留一人在原户");
    // Stays set while the question is open and is released when the user says no; a yes goes
    // straight on to split().
    set_asking(true);
    ui().confirm(shell_.win, "确认分户",
                 QStringLiteral("将带走 %1 人建立新户，原户保留其余成员。确定？").arg(take.size()),
                 [this, head, take](bool yes) {
                   if (!yes) return set_asking(false);
                   split(head, take);
                 });
  }

  void split(qint64 head, const QList<qint64>& take) {
    QJsonArray ids;
    for (qint64 id : take) ids.append(id);
    const QJsonObject body{
        {"new_head_resident_id", head},
        {"take_resident_ids", ids},
        {"household_no", number_->text().trimmed()},
        {"recalc_from_links", recalc_->isChecked()},
    };
    send_change("split", body, [this](const QJsonObject& a) {
      const qint64 new_id = id_of(a, "new_household_id");
      // Copied because finish() is given the wizard's window, and the wizard may not outlive it;
      // from here on only local values are used.
      const DialogOrigin from = from_;
      finish(from, shell_.win,
             QStringLiteral("已分户\n新户 #%1%2户号 %3\n户主：%4")
                 .arg(new_id)
                 .arg(QChar(kWideSpace))
                 .arg(a.value("household_no").toString(), a.value("head_name").toString()),
             {"households", "residents"});
      Workspace& ws = from.ws;
      // Asked over the main widget, as the wizard's window is finished with by now; the callback
      // holds the workspace and the new id, nothing of the wizard.
      ui().confirm(ws.main_widget(), "打开新户", "是否打开新户一户一档？", [&ws, new_id](bool yes) {
        if (yes) ws.open_household_dossier(new_id);
      });
    });
  }
};

}  // namespace

void split_household_dialog(const DialogOrigin& from, qint64 household_id, const QJsonArray& living_members) {
  DialogShell shell = origin_dialog(from, "分户向导", "580x680");
  auto* wizard = new SplitWizard(from, household_id, shell);
  // The fields are built only once the living members are known, since the choice of heads and the
  // limit on leavers both come from that list.
  with_living_members(shell, household_id, living_members,
                      [wizard](const QJsonArray& living) { wizard->build(living); });
  shell.win->show();
}

}  // namespace tamsu::client
