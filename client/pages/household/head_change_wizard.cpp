// The head-change wizard: the service proposes every member's relation to
// the chosen new head from the family links; the office may correct any of
// them before the change is applied.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/pages/household/member_wizard.h"
#include "client/pages/registry/relations.h"

namespace tamsu::client {

namespace {

// What the old head may become: any relation but head.
QStringList member_relations() {
  QStringList options = head_relation_options();
  options.removeAll("户主");
  return options;
}

// build() lays out the fields, preview() asks for a plan, show_plan() turns it into rows and fills
// relations_, and apply() reads the corrections back from there. The dialog shell, the head choice
// and the sending come from MemberWizard.
class HeadChangeWizard final : public MemberWizard {
 public:
  using MemberWizard::MemberWizard;

  void build(const QJsonArray& living) {
    QVBoxLayout* body = shell_.layout;
    if (living.isEmpty()) {
      body->addWidget(body_note("本户无在世成员，无法变更户主", kRefusalColor));
      return;
    }
    add_head_choice("选择新户主*", living, [this] { preview(); });
    // Only the line edit of the box is kept, because it holds the text whether it was picked or
    // typed.
    old_relation_ =
        add_editable_choice(body, "无绑定时原户主改为什么关系", "old_head_relation", member_relations())
            ->lineEdit();
    old_relation_->setText("家属");
    detail_ = add_entry(body, "备注", "detail");
    recalc_ = add_check(body, "按亲属绑定重算全户「与户主关系」", "recalc_from_links");

    summary_ = body_note("", "accent", 13);
    summary_->setObjectName("preview_summary");
    body->addWidget(summary_);
    // The rows have a holder of their own, so preview() can delete everything in it without
    // touching the summary or the refresh button.
    rows_ = new QWidget;
    rows_->setObjectName("preview_rows");
    auto* rows_layout = new QVBoxLayout(rows_);
    rows_layout->setContentsMargins(0, 0, 0, 0);
    rows_layout->setSpacing(2);
    body->addWidget(rows_);
    auto* refresh = new QPushButton("刷新预览");
    refresh->setObjectName("refresh_preview");
    refresh->setStyleSheet(light_button_style());
    refresh->setCursor(Qt::PointingHandCursor);
    auto* refresh_row = new QHBoxLayout;
    refresh_row->setContentsMargins(10, 8, 0, 0);
    refresh_row->addWidget(refresh);
    refresh_row->addStretch(1);
    body->addLayout(refresh_row);

    add_confirm("确认变更", [this] { apply(); });
    // Nothing here links old_relation_ to preview(), so after that text is edited this button is
    // what brings it into the rows.
    connect(refresh, &QPushButton::clicked, this, [this] { preview(); });
    // Comes last because preview() reads old_relation_ and writes to summary_ and rows_, which
    // must all exist by then.
    preview();
  }

 private:
  QLineEdit* old_relation_ = nullptr;
  QLineEdit* detail_ = nullptr;
  QCheckBox* recalc_ = nullptr;
  QLabel* summary_ = nullptr;
  QWidget* rows_ = nullptr;
  // The relation entries of the preview shown, by member id.
  QList<QPair<qint64, QLineEdit*>> relations_;

  // Preview and apply both take the value from here, so a field left blank means "家属" in both
  // requests.
  QString old_head_relation() const {
    const QString t = old_relation_->text().trimmed();
    return t.isEmpty() ? QStringLiteral("家属") : t;
  }

  // The rows of an earlier choice go at once, so that their corrections can
  // never be sent for another head.
  void preview() {
    // Cleared before the rows are deleted, since it holds raw pointers to line edits inside them.
    relations_.clear();
    // Only direct children are listed, because deleting a row deletes its label and box too. A
    // recursive search would also list those, and they would be deleted a second time.
    for (QWidget* w : rows_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete w;
    summary_->setText("正在生成预览…");
    // The last callback empties the summary, so that "正在生成预览…" does not stay when there is no plan
    // to show.
    ask_preview(
        "change-head-preview",
        {{"new_head_id", QString::number(chosen())}, {"old_head_relation", old_head_relation()}},
        [this](const QJsonObject& plan) { show_plan(plan); }, [this] { summary_->clear(); });
  }

  // Appends rows and relations_ entries without clearing any; it relies on preview() having
  // emptied both beforehand.
  void show_plan(const QJsonObject& plan) {
    summary_->setText(QStringLiteral("关系预览：有绑定可推算 %1 人，待确认 %2 人（可改）")
                          .arg(plan.value("linked_count").toVariant().toLongLong())
                          .arg(plan.value("needs_confirm_count").toVariant().toLongLong()));
    auto* layout = static_cast<QVBoxLayout*>(rows_->layout());
    for (const auto& v : plan.value("items").toArray()) {
      const QJsonObject item = v.toObject();
      const qint64 id = id_of(item);
      const bool confirm = item.value("needs_confirm").toBool();
      // The new head's tag wins over "待确认", and the source shows only when neither applies. The
      // tint below depends on needs_confirm alone, so a new head who needs confirming is tagged
      // "新户主" and still tinted.
      const QString tag = item.value("is_new_head").toBool() ? QStringLiteral("新户主")
                          : confirm                          ? QStringLiteral("待确认")
                                                             : item.value("source").toString();
      const QString current = item.value("current_relation").toString();
      auto* row = new QWidget(rows_);
      // The id makes the name unique, and the style below selects by it, so the tint applies to
      // this row and not to the widgets inside it.
      row->setObjectName(QStringLiteral("plan_row_%1").arg(id));
      row->setAttribute(Qt::WA_StyledBackground);
      if (confirm)
        row->setStyleSheet(QStringLiteral("QWidget#plan_row_%1{background:%2;border-radius:6px;}")
                               .arg(id)
                               .arg(C("accent_soft")));
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(10, 4, 10, 4);
      auto* text = new QLabel(QStringLiteral("%1%2原:%3%2[%4]")
                                  .arg(item.value("name").toString())
                                  .arg(QChar(kWideSpace))
                                  .arg(current.isEmpty() ? QStringLiteral("-") : current, tag),
                              row);
      text->setFont(font_ui(12));
      text->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(C("ink")));
      // The relation as suggested, picked from the vocabulary or typed.
      auto* choice = new QComboBox(row);
      choice->setEditable(true);
      // Typed relations stay in the field and are not added to the drop-down list.
      choice->setInsertPolicy(QComboBox::NoInsert);
      choice->addItems(head_relation_options());
      // Set as free text, so a suggestion missing from the vocabulary still shows.
      choice->setEditText(item.value("suggested_relation").toString());
      choice->setFixedSize(110, 30);
      choice->setFont(font_ui(12));
      choice->setStyleSheet(entry_style());
      QLineEdit* relation = choice->lineEdit();
      relation->setObjectName(QStringLiteral("relation_%1").arg(id));
      line->addWidget(text, 1);
      line->addWidget(choice);
      layout->addWidget(row);
      relations_.append({id, relation});
    }
  }

  void apply() {
    if (head_->currentIndex() < 0) return ui().error(shell_.win, "失败", "请选择新户主");
    // Every filled entry is sent, the suggestions left as they were too: the
    // office saw them and let them stand.
    QJsonObject overrides;
    // Blank entries are left out of the overrides. Ids are turned into text because JSON object
    // keys are strings: member 4 with "子" and member 7 left blank give {"4":"子"}.
    for (const auto& [id, entry] : relations_) {
      const QString relation = entry->text().trimmed();
      if (!relation.isEmpty()) overrides.insert(QString::number(id), relation);
    }
    const QJsonObject body{
        {"new_head_resident_id", chosen()},    {"old_head_relation", old_head_relation()},
        {"detail", detail_->text().trimmed()}, {"recalc_from_links", recalc_->isChecked()},
        {"relation_overrides", overrides},
    };
    // "updated" is a list, and its length is the number of people reported. Both lists are
    // reloaded because the change touches the household's head as well as the residents'
    // relations.
    send_change("change-head-recalc", body, [this](const QJsonObject& answer) {
      finish(from_, shell_.win,
             QStringLiteral("户主已变更为：%1\n已更新关系 %2 人")
                 .arg(answer.value("head_name").toString())
                 .arg(answer.value("updated").toArray().size()),
             {"households", "residents"});
    });
  }
};

}  // namespace

// If the caller passes members, build() runs before the window is shown; otherwise the window
// opens with a loading note and build() follows the answer.
void change_head_dialog(const DialogOrigin& from, qint64 household_id, const QJsonArray& living_members) {
  DialogShell shell = origin_dialog(from, "户主变更向导", "560x620");
  auto* wizard = new HeadChangeWizard(from, household_id, shell);
  with_living_members(shell, household_id, living_members,
                      [wizard](const QJsonArray& living) { wizard->build(living); });
  shell.win->show();
}

}  // namespace tamsu::client
