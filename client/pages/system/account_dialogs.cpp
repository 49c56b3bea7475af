#include "client/pages/system/account_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <memory>

#include "client/core/api.h"
#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/widgets/dialog_shell.h"
#include "client/widgets/input_habits.h"

namespace tamsu::client {

namespace {

constexpr const char* kNoCadre = "（不绑定）";
const QStringList kTeams = {"committee", "stationed", "finance", "grid"};
const QStringList kRoleLabels = {"管理员", "录入员", "只读"};

QString team_word(const QString& team_type) {
  if (team_type == "committee") return "村委";
  if (team_type == "stationed") return "驻村";
  if (team_type == "finance") return "理财";
  if (team_type == "grid") return "网格员";
  return "村干部";
}

QLabel* muted(const QString& text, const QString& name, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setWordWrap(true);
  l->setContentsMargins(10, 4, 0, 0);
  l->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
  return l;
}

QString user_path(qint64 uid) { return "/api/users/" + QString::number(uid); }

}  // namespace

QString cadre_choice_label(const QString& team_type, const QString& role, const QString& name, qint64 id) {
  const QString who = name.trimmed().isEmpty() ? "#" + QString::number(id) : name.trimmed();
  const QString r = role.trimmed();
  return r.isEmpty() ? team_word(team_type) + " " + who : team_word(team_type) + "·" + r + " " + who;
}

QString cadre_name_of(const QString& label) {
  const QStringList words = label.split(' ', Qt::SkipEmptyParts);
  return words.isEmpty() ? QString() : words.last();
}

QString role_code_of(const QString& text) {
  const QString t = text.trimmed();
  const QStringList codes = {"admin", "staff", "viewer"};
  for (int i = 0; i < kRoleLabels.size(); ++i)
    if (t == kRoleLabels[i] || t == codes[i]) return codes[i];
  for (int i = 0; i < kRoleLabels.size(); ++i)
    if (t.startsWith(kRoleLabels[i])) return codes[i];
  return "staff";
}

void fetch_cadre_choices(QObject* context, bool unbound_only, std::function<void(QList<CadreChoice>)> done) {
  struct Gathering {
    QList<QJsonArray> teams;
    QSet<qint64> bound;
    int waiting = 0;
    std::function<void(QList<CadreChoice>)> done;
  };
  auto g = std::make_shared<Gathering>();
  g->teams = QList<QJsonArray>(kTeams.size());
  g->waiting = static_cast<int>(kTeams.size()) + (unbound_only ? 1 : 0);
  g->done = std::move(done);
  auto arrived = [g] {
    if (--g->waiting > 0) return;
    QList<CadreChoice> choices{{kNoCadre, std::nullopt}};
    QSet<qint64> seen;
    for (int t = 0; t < kTeams.size(); ++t)
      for (const auto& v : g->teams[t]) {
        const QJsonObject m = v.toObject();
        const qint64 id = id_of(m);
        if (id <= 0 || seen.contains(id) || g->bound.contains(id)) continue;
        seen.insert(id);
        const QString type =
            m.value("team_type").toString().isEmpty() ? kTeams[t] : m.value("team_type").toString();
        choices.append(
            {cadre_choice_label(type, m.value("role_title").toString(), m.value("name").toString(), id), id});
      }
    g->done(choices);
  };
  for (int t = 0; t < kTeams.size(); ++t)
    api().get("/api/committee_members",
              {{"team_type", kTeams[t]},
               {"current_only", "true"},
               {"page", "1"},
               {"page_size", "200"},
               {"online", "true"}},
              context, [g, t, arrived](const ApiResult& r) {
                // A team that cannot be read is left out.
                if (r.ok) g->teams[t] = r.items();
                arrived();
              });
  if (unbound_only)
    api().get("/api/users", {}, context, [g, arrived](const ApiResult& r) {
      if (r.ok)
        for (const auto& v : r.items()) {
          const qint64 member = id_of(v.toObject(), "committee_member_id");
          if (member > 0) g->bound.insert(member);
        }
      arrived();
    });
}

void open_new_account_dialog(Workspace& ws, std::function<void()> created) {
  DialogShell shell = dialog_shell(ws, "新建账号", "520x660");
  QLineEdit* username = add_entry(shell.layout, "账号*", "username");
  QLineEdit* password = add_entry(shell.layout, "密码*(至少6位)", "password");
  password->setEchoMode(QLineEdit::Password);
  QLineEdit* display = add_entry(shell.layout, "显示名", "display_name");
  QComboBox* role = add_choice(shell.layout, "角色*", "role", kRoleLabels);
  role->setCurrentText("录入员");
  shell.layout->addWidget(muted("管理员：全部权限　录入员：可增删改　只读：仅查看", "role_note", shell.body));
  QComboBox* cadre = add_choice(shell.layout, "绑定村干部", "committee_member_id", {kNoCadre});
  QLabel* cadre_hint = muted("", "cadre_hint", shell.body);
  shell.layout->addWidget(cadre_hint);
  auto* clerk = new QCheckBox("报账员（可见塔穗账本/报账）", shell.body);
  clerk->setObjectName("is_reimburse_clerk");
  clerk->setContentsMargins(10, 6, 0, 0);
  shell.layout->addWidget(clerk);
  QLineEdit* pin = add_entry(shell.layout, "二次密码*(报账员至少4位)", "portal_pin");
  pin->setEchoMode(QLineEdit::Password);

  QDialog* win = shell.win;
  // The cadre chosen, by its place in the choice.
  auto ids = std::make_shared<QList<std::optional<qint64>>>(QList<std::optional<qint64>>{std::nullopt});
  fetch_cadre_choices(win, true, [cadre, cadre_hint, ids, win](const QList<CadreChoice>& choices) {
    cadre->clear();
    ids->clear();
    for (const auto& c : choices) {
      cadre->addItem(c.label);
      ids->append(c.id);
    }
    cadre_hint->setText(
        choices.size() <= 1
            ? "请先在「专项档案」登记村委/驻村/理财/网格员，再在此绑定；未填显示名时自动用干部姓名"
            : "可选：关联专项档案中的村委/驻村/理财/网格员；未填显示名时自动用干部姓名");
    adopt_new_fields(win);
  });
  QObject::connect(cadre, &QComboBox::activated, win, [cadre, display, ids](int index) {
    if (index <= 0 || index >= ids->size() || !display->text().trimmed().isEmpty()) return;
    display->setText(cadre_name_of(cadre->itemText(index)));
  });

  QPushButton* create = primary_button(shell.footer, "创建");
  QObject::connect(create, &QPushButton::clicked, win, [=] {
    const bool is_clerk = clerk->isChecked();
    const QString p = pin->text().trimmed();
    if (is_clerk && p.size() < 4) return ui().error(win, "失败", "报账员必须设置二次密码（至少4位）");
    QJsonObject body{{"username", username->text().trimmed()},
                     {"password", password->text()},
                     {"display_name", display->text().trimmed()},
                     {"role", role_code_of(role->currentText())},
                     {"is_reimburse_clerk", is_clerk}};
    const int at = cadre->currentIndex();
    if (at > 0 && at < ids->size() && ids->at(at)) body.insert("committee_member_id", *ids->at(at));
    if (!p.isEmpty()) body.insert("portal_pin", p);
    create->setEnabled(false);
    api().post("/api/users", body, win, [win, create, created](const ApiResult& r) {
      if (!r.ok) {
        create->setEnabled(true);
        return ui().error(win, "失败", r.error);
      }
      win->close();
      if (created) created();
    });
  });
  win->show();
}

void open_reset_password_dialog(Workspace& ws, const QJsonObject& account) {
  const qint64 uid = id_of(account);
  DialogShell shell = dialog_shell(ws, "重置密码", "420x260");
  QLineEdit* pw = add_entry(shell.layout, "新密码(至少6位)", "password", 360);
  pw->setEchoMode(QLineEdit::Password);
  QDialog* win = shell.win;
  QPushButton* save = primary_button(shell.footer, "确定");
  QObject::connect(save, &QPushButton::clicked, win, [win, save, pw, uid] {
    // As the service takes it: without the blanks around it.
    if (pw->text().trimmed().size() < 6) return ui().error(win, "失败", "密码至少6位");
    save->setEnabled(false);
    api().put(user_path(uid), QJsonObject{{"password", pw->text()}}, win, [win, save](const ApiResult& r) {
      if (!r.ok) {
        save->setEnabled(true);
        return ui().error(win, "失败", r.error);
      }
      QWidget* parent = win->parentWidget();
      win->close();
      ui().info(parent, "完成", "密码已重置");
    });
  });
  win->show();
}

void toggle_account_status(Workspace& ws, const QJsonObject& account, std::function<void()> changed) {
  const int next = account.value("status").toVariant().toInt() == 1 ? 0 : 1;
  QWidget* parent = ws.main_widget();
  api().put(user_path(id_of(account)), QJsonObject{{"status", next}}, parent,
            [parent, changed](const ApiResult& r) {
              if (!r.ok) return ui().error(parent, "失败", r.error);
              if (changed) changed();
            });
}

void open_bind_cadre_dialog(Workspace& ws, const QJsonObject& account, std::function<void()> saved) {
  const qint64 uid = id_of(account);
  DialogShell shell = dialog_shell(ws, "绑定村干部 · " + account.value("username").toString(), "480x280");
  shell.layout->addWidget(muted("将账号关联到在任村干部（村委/驻村/理财/网格员）", "bind_note", shell.body));
  QComboBox* cadre = add_choice(shell.layout, "村干部", "committee_member_id", {kNoCadre});
  QDialog* win = shell.win;
  QPushButton* save = primary_button(shell.footer, "保存");
  save->setEnabled(false);
  auto ids = std::make_shared<QList<std::optional<qint64>>>();
  const qint64 current = id_of(account, "committee_member_id");
  const QString current_label = account.value("cadre_label").toString().trimmed();
  fetch_cadre_choices(
      win, false, [cadre, save, ids, current, current_label, win](QList<CadreChoice> choices) {
        bool listed = false;
        for (const auto& c : choices) listed = listed || (current > 0 && c.id == current);
        // A binding to someone no longer serving is still shown.
        if (current > 0 && !listed)
          choices.append(
              {current_label.isEmpty() ? "干部#" + QString::number(current) : current_label, current});
        cadre->clear();
        ids->clear();
        int chosen = 0;
        for (const auto& c : choices) {
          if (current > 0 && c.id == current) chosen = static_cast<int>(ids->size());
          cadre->addItem(c.label);
          ids->append(c.id);
        }
        cadre->setCurrentIndex(chosen);
        save->setEnabled(true);
        adopt_new_fields(win);
      });
  QObject::connect(save, &QPushButton::clicked, win, [win, save, cadre, ids, uid, saved] {
    const int at = cadre->currentIndex();
    const std::optional<qint64> id = at >= 0 && at < ids->size() ? ids->at(at) : std::nullopt;
    save->setEnabled(false);
    api().put(user_path(uid), QJsonObject{{"committee_member_id", id ? QJsonValue(*id) : QJsonValue()}}, win,
              [win, save, saved](const ApiResult& r) {
                if (!r.ok) {
                  save->setEnabled(true);
                  return ui().error(win, "失败", r.error);
                }
                QWidget* parent = win->parentWidget();
                win->close();
                if (saved) saved();
                ui().info(parent, "完成", "绑定已保存");
              });
  });
  win->show();
}

}  // namespace tamsu::client
