// Family links of one resident: linking a member of the household by hand,
// writing the links its relations to the head imply, and removing a link.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/pages/household/household_dialog_kit.h"

namespace tamsu::client {

namespace {

// Goes out as the remark of each link that write_from posts. write_all sends no remark, since
// there one request asks the service to make the links.
constexpr const char* kSmartRemark = "智能关联（与户主关系）";

QString or_dash(const QString& s) { return s.trimmed().isEmpty() ? QStringLiteral("-") : s; }

// Gives lines such as "#12 A（子） ·建议:子", with "-" for a blank relation. The last arg call fills %2
// and %3 in one pass, so a percent sign inside a name is not taken for a placeholder.
QString candidate_label(const QJsonObject& c) {
  QString label = QStringLiteral("#%1 %2（%3）")
                      .arg(id_of(c))
                      .arg(c.value("name").toString(), or_dash(c.value("relation_to_head").toString()));
  const QString suggestion = c.value("suggested_relation").toString();
  // An existing link outranks a suggestion: a candidate that has both shows only "·已关联".
  if (c.value("already_linked").toBool())
    label += " ·已关联";
  else if (!suggestion.isEmpty())
    label += " ·建议:" + suggestion;
  return label;
}

QString link_path(qint64 resident_id) {
  return QStringLiteral("/api/residents/%1/family-links").arg(resident_id);
}

// Built before the family is known and filled by build() when the answer arrives, so the field
// pointers stay null until then. It is a child of the dialog window and is deleted with it.
class ManualLink final : public QObject {
 public:
  ManualLink(const DialogOrigin& from, qint64 resident_id, const DialogShell& shell)
      : QObject(shell.win), from_(from), rid_(resident_id), shell_(shell) {}

  void build(const QJsonObject& family) {
    QVBoxLayout* body = shell_.layout;
    // Kept in the order of the entries in who_, because suggest() uses the box's current index to
    // look up the candidate here.
    candidates_ = family.value("candidates").toArray();
    // With nobody to link, no save button is made, so save() and suggest() cannot run on the
    // fields that were never created.
    if (candidates_.isEmpty()) {
      QLabel* none = body_note("本户暂无其他成员可关联。可先在户籍户中新增成员。", kRefusalColor);
      none->setObjectName("no_candidates");
      body->addWidget(none);
      return;
    }
    for (const auto& v : family.value("relation_options").toArray()) options_ << v.toString();
    // Used only when the answer carries no relation options.
    if (options_.isEmpty()) options_ = {"配偶", "子", "女", "父", "母", "兄弟", "姐妹", "其他"};

    who_ = add_choice(body, "选择关联人*", "related", {});
    int first = -1;
    for (qsizetype i = 0; i < candidates_.size(); ++i) {
      const QJsonObject c = candidates_[i].toObject();
      who_->addItem(candidate_label(c), id_of(c));
      // Preselects the first candidate who is not linked yet and has a suggestion. If candidate 0
      // is linked, 1 has no suggestion and 2 has one, the index is 2; if nobody qualifies, -1
      // becomes 0.
      if (first < 0 && !c.value("already_linked").toBool() &&
          !c.value("suggested_relation").toString().isEmpty())
        first = static_cast<int>(i);
    }
    who_->setCurrentIndex(std::max(first, 0));
    relation_ = add_choice(body, "对方相对本人的关系*", "relation", {});
    hint_ = body_note("", "muted", 11);
    hint_->setObjectName("relation_hint");
    body->addWidget(hint_);
    remark_ = add_entry(body, "备注", "remark");
    // Called by hand because the first selection was made before the signal was connected.
    // Connecting earlier would run suggest() as soon as an entry is added, while relation_ and
    // hint_ are still null.
    suggest();
    connect(who_, &QComboBox::currentIndexChanged, this, [this] { suggest(); });

    QPushButton* save = primary_button(shell_.footer, "保存关联");
    connect(save, &QPushButton::clicked, this, [this, save] { this->save(save); });
  }

 private:
  DialogOrigin from_;
  qint64 rid_;
  DialogShell shell_;
  QJsonArray candidates_;
  QStringList options_;
  QComboBox* who_ = nullptr;
  QComboBox* relation_ = nullptr;
  QLabel* hint_ = nullptr;
  QLineEdit* remark_ = nullptr;

  // The relation choices and hint for the candidate chosen now.
  void suggest() {
    const int i = who_->currentIndex();
    const QString suggestion =
        i < 0 ? QString() : candidates_[i].toObject().value("suggested_relation").toString();
    QStringList options = options_;
    // A suggestion outside the vocabulary is put in front of this local copy, so that
    // setCurrentText below finds it. options_ itself stays as answered, and the next candidate
    // does not inherit the extra entry.
    if (!suggestion.isEmpty() && !options.contains(suggestion)) options.prepend(suggestion);
    relation_->clear();
    relation_->addItems(options);
    if (!suggestion.isEmpty()) {
      relation_->setCurrentText(suggestion);
      hint_->setText("已按与户主关系预填：" + suggestion);
    } else {
      // Without a suggestion "子" is chosen: index 1 in the built-in list. If the answered options
      // lack it, indexOf gives -1 and max turns that into the first entry.
      relation_->setCurrentIndex(std::max<int>(0, static_cast<int>(options.indexOf("子"))));
      hint_->setText("无自动建议，请手动选择关系");
    }
  }

  void save(QPushButton* button) {
    if (who_->currentIndex() < 0) return ui().error(shell_.win, "失败", "请选择关联人");
    const QJsonObject data{{"related_id", who_->currentData().toLongLong()},
                           {"relation", relation_->currentText()},
                           {"remark", remark_->text().trimmed()},
                           {"create_reverse", true}};
    // send_from keeps the button disabled while the request runs and enables it again on a
    // refusal, so the office can correct the entry and save once more. The data is captured by
    // value, as save() has returned by the time the answer comes.
    send_from(
        button,
        [this, data](QObject* context, ApiCallback done) {
          api().post(link_path(rid_), data, context, std::move(done));
        },
        [this](const ApiResult&) { finish(from_, shell_.win, "已关联（并自动写入对方反向关系）", {}); });
  }
};

// Offers two ways to write: the ticked suggestions one request at a time, or all of them in a
// single request. boxes_[i] must stay the tick of suggestions_[i], since write_ticked pairs them
// by index.
class SmartLink final : public QObject {
 public:
  SmartLink(const DialogOrigin& from, qint64 resident_id, const DialogShell& shell)
      : QObject(shell.win), from_(from), rid_(resident_id), shell_(shell) {}

  void build(const QJsonObject& answer) {
    QVBoxLayout* body = shell_.layout;
    suggestions_ = answer.value("suggestions").toArray();
    if (suggestions_.isEmpty()) {
      QLabel* none = body_note(
          "暂无新的可推断关联。\n请确认本户成员已填写「与户主关系」（户主/配偶/子/女/父/母等）。", "ink2");
      none->setObjectName("no_suggestions");
      body->addWidget(none);
      return;
    }
    body->addWidget(body_note(
        QStringLiteral("建议新增 %1 条（已有绑定不会改动）。请勾选后写入：").arg(suggestions_.size()),
        "ink"));
    auto* scroll = new QScrollArea;
    scroll->setFixedHeight(320);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget;
    list->setObjectName("suggestion_list");
    auto* list_layout = new QVBoxLayout(list);
    list_layout->setAlignment(Qt::AlignTop);
    const QChar wide(kWideSpace);
    for (qsizetype i = 0; i < suggestions_.size(); ++i) {
      const QJsonObject s = suggestions_[i].toObject();
      auto* box = new QCheckBox(
          QStringLiteral("%1%2→%2%3%2（对方户内关系：%4）")
              .arg(or_dash(s.value("name").toString()))
              .arg(wide)
              .arg(or_dash(s.value("relation").toString()), or_dash(s.value("relation_to_head").toString())),
          list);
      box->setObjectName(QStringLiteral("suggestion_%1").arg(i));
      box->setChecked(true);
      box->setFont(font_ui(12));
      list_layout->addWidget(box);
      // Appended on every turn of the loop; skipping one would shift the ticks against
      // suggestions_.
      boxes_.append(box);
    }
    scroll->setWidget(list);
    body->addWidget(scroll);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(18, 12, 18, 12);
    // A widget does not accept a new layout while it still has one, so the old layout goes first.
    delete shell_.footer->layout();
    shell_.footer->setLayout(footer);
    ticked_ = primary_button(shell_.footer, "写入勾选");
    all_ = primary_button(shell_.footer, "全部写入");
    connect(ticked_, &QPushButton::clicked, this, [this] { write_ticked(); });
    connect(all_, &QPushButton::clicked, this, [this] { write_all(); });
  }

 private:
  DialogOrigin from_;
  qint64 rid_;
  DialogShell shell_;
  QJsonArray suggestions_;
  QList<QCheckBox*> boxes_;
  QPushButton* ticked_ = nullptr;
  QPushButton* all_ = nullptr;

  // Both buttons are held together, so that a ticked write and a full write cannot run side by
  // side.
  void hold(bool busy) {
    ticked_->setEnabled(!busy);
    all_->setEnabled(!busy);
  }

  void write_ticked() {
    if (!ticked_->isEnabled()) return;
    QJsonArray chosen;
    for (qsizetype i = 0; i < boxes_.size(); ++i)
      if (boxes_[i]->isChecked()) chosen.append(suggestions_[i]);
    if (chosen.isEmpty()) return ui().error(shell_.win, "失败", "请至少勾选一条");
    // Released only when a request is refused. After success finish() closes the dialog, so
    // nothing enables the buttons again.
    hold(true);
    write_from(chosen, 0);
  }

  // One link after the other, in the order shown; the first refusal stops
  // there and leaves those already written.
  void write_from(const QJsonArray& chosen, qsizetype at) {
    if (at == chosen.size())
      return finish(from_, shell_.win, QStringLiteral("已写入 %1 条关联").arg(chosen.size()), {});
    const QJsonObject s = chosen[at].toObject();
    // related_id and relation are passed on as JSON values just as the suggestion held them,
    // without conversion.
    const QJsonObject data{{"related_id", s.value("related_id")},
                           {"relation", s.value("relation")},
                           {"remark", kSmartRemark},
                           {"create_reverse", true}};
    api().post(link_path(rid_), data, shell_.win, [this, chosen, at](const ApiResult& r) {
      if (!r.ok) {
        hold(false);
        return ui().error(shell_.win, "失败", r.error);
      }
      write_from(chosen, at + 1);
    });
  }

  // Ignores the ticks: the request names no suggestions and only sets apply=true. The number
  // reported is therefore the "created" count of the answer, not the number of boxes shown.
  void write_all() {
    if (!all_->isEnabled()) return;
    hold(true);
    api().post(link_path(rid_) + "/smart-suggest?apply=true", {}, shell_.win, [this](const ApiResult& r) {
      if (!r.ok) {
        hold(false);
        return ui().error(shell_.win, "失败", r.error);
      }
      finish(from_, shell_.win,
             QStringLiteral("已写入 %1 条关联").arg(r.object().value("created").toVariant().toLongLong()),
             {});
    });
  }
};

}  // namespace

// The window is shown while the candidates still load. ManualLink exists from the start but puts
// nothing in the body until load_then hands it the answer.
void family_link_dialog(const DialogOrigin& from, qint64 resident_id, qint64 household_id) {
  Q_UNUSED(household_id);  // the candidates come with the resident's family
  DialogShell shell = origin_dialog(from, "手动关联家人", "520x460");
  auto* dialog = new ManualLink(from, resident_id, shell);
  load_then(
      shell, "加载候选人…",
      [resident_id](QObject* context, ApiCallback done) {
        api().get(QStringLiteral("/api/residents/%1/family").arg(resident_id), {{"online", "true"}}, context,
                  std::move(done));
      },
      [dialog](const QJsonObject& family) { dialog->build(family); });
  shell.win->show();
}

// Has no dialog of its own: it asks and reports errors over the origin's window. On success
// finish() gets no dialog, message or lists, so all it does is run the caller's follow-up.
void family_unlink(const DialogOrigin& from, qint64 link_id) {
  QWidget* over = over_of(from);
  ui().confirm(over, "确认", "取消该亲属关联？（对方反向关联一并取消）", [from, over, link_id](bool yes) {
    if (!yes) return;
    api().del(QStringLiteral("/api/family-links/%1").arg(link_id), over, [from, over](const ApiResult& r) {
      if (!r.ok) return ui().error(over, "失败", r.error);
      finish(from, nullptr, {}, {});
    });
  });
}

// The suggestions are asked for with apply=false at the same address that write_all later calls
// with apply=true, so opening the dialog and writing everything differ only in that flag.
void family_smart_link_dialog(const DialogOrigin& from, qint64 resident_id, qint64 household_id) {
  Q_UNUSED(household_id);  // the suggestions come from the resident's household
  DialogShell shell = origin_dialog(from, "智能关联", "560x520");
  auto* dialog = new SmartLink(from, resident_id, shell);
  load_then(
      shell, "正在根据「与户主关系」生成建议…",
      [resident_id](QObject* context, ApiCallback done) {
        api().post(link_path(resident_id) + "/smart-suggest?apply=false", {}, context, std::move(done));
      },
      [dialog](const QJsonObject& answer) { dialog->build(answer); });
  shell.win->show();
}

}  // namespace tamsu::client
