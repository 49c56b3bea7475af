/*
 * Controls entry to the finance area by a second password. A session object owned by the main
 * window remembers whether an unlock is held and who is waiting for one, while the token itself
 * lies in the shared api object, so the two have to be set and dropped together.
 * ensure_portal_unlocked queues its callers, opens one prompt for them and answers them when it
 * closes. finance_request passes answers through, except that an expired unlock sends it back
 * along that same path before it repeats the request.
 */
#include "client/pages/finance/finance_access.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <cmath>

#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/widgets/dialog_shell.h"

namespace tamsu::client {

namespace {

// Compared only with the start of the error and only for status 403, so the service may add to the
// text; a 403 with another reason reaches the caller as an ordinary failure.
constexpr const char* kExpiredPrefix = "请先二次密码登录";

// What the main page knows of the finance area while it lives: whether the
// clerk has a PIN and holds an unlock, and who waits for the PIN dialog.
class FinanceSession : public QObject {
 public:
  // The user's record is read once here. Afterwards has_pin is kept up to date by
  // open_own_pin_dialog.
  FinanceSession(const SignedInUser& user, QObject* parent) : QObject(parent), has_pin(user.has_portal_pin) {
    setObjectName("finance_session");
  }
  // The unlock lasts while the main page lives.
  ~FinanceSession() override {
    // A session that holds no unlock leaves the token alone.
    if (unlocked) api().portal_unlock.clear();
  }

  // finish runs one of the two, depending on the outcome; either may be empty.
  struct Waiter {
    std::function<void()> then, otherwise;
  };

  bool has_pin = false;
  bool unlocked = false;
  // True from the first waiter until finish. While it is set, further callers only join the list.
  bool asking = false;
  QList<Waiter> waiting;

  // The flag is reset and the list emptied before anyone is called, because a waiter may ask for
  // the unlock again at once. It then starts a new round instead of changing the list being
  // walked.
  void finish(bool ok) {
    asking = false;
    const QList<Waiter> now = std::exchange(waiting, {});
    for (const Waiter& w : now) {
      if (ok && w.then) w.then();
      if (!ok && w.otherwise) w.otherwise();
    }
  }
};

// The session is found by name among the main window's direct children or created there on first
// use. The main window owns it, so a new main window starts locked.
FinanceSession& session(Workspace& ws) {
  QWidget* main = ws.main_widget();
  if (auto* s = main->findChild<FinanceSession*>("finance_session", Qt::FindDirectChildrenOnly)) return *s;
  return *new FinanceSession(ws.user(), main);
}

QLineEdit* pin_entry(QVBoxLayout* layout, const QString& label, const QString& key) {
  QLineEdit* e = add_entry(layout, label, key, 360);
  e->setEchoMode(QLineEdit::Password);
  return e;
}

void show_unlock_prompt(Workspace& ws) {
  FinanceSession& s = session(ws);
  DialogShell shell = dialog_shell(ws, "二次密码登录", "420x240", false);
  QDialog* win = shell.win;
  win->setFixedSize(420, 240);
  auto* lead = new QLabel("塔穗账本 / 村账报账登记需二次密码验证", shell.body);
  lead->setWordWrap(true);
  lead->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
  lead->setContentsMargins(10, 0, 0, 0);
  shell.layout->addWidget(lead);
  QLineEdit* pin = pin_entry(shell.layout, "二次密码", "portal_pin");
  QPushButton* go = primary_button(shell.footer, "进入");
  go->setDefault(true);
  QPointer<FinanceSession> guard(&s);
  auto entered = std::make_shared<bool>(false);
  QObject::connect(go, &QPushButton::clicked, win, [win, go, pin, guard, entered] {
    const QString text = pin->text().trimmed();
    if (text.isEmpty()) return ui().error(win, "失败", "请输入二次密码");
    go->setEnabled(false);
    api().post("/api/portal/auth/unlock", QJsonObject{{"pin", text}}, win,
               [win, go, guard, entered](const ApiResult& r) {
                 if (!r.ok) {
                   go->setEnabled(true);
                   return ui().error(win, "失败", r.error);
                 }
                 // The token and the flag are set before the window closes, because closing leads
                 // to the waiters, whose requests need the token.
                 api().portal_unlock = r.object().value("unlock_token").toString();
                 *entered = true;
                 if (guard) guard->unlocked = true;
                 win->close();
               });
  });
  // The waiters are answered when the window is destroyed, not when the service answers, so
  // entering the PIN and closing the dialog by hand share one path. `entered` tells them apart and
  // is shared because the button's handler goes with the window.
  QObject::connect(win, &QObject::destroyed, &s, [guard, entered] {
    if (guard) guard->finish(*entered);
  });
  QObject::connect(pin, &QLineEdit::returnPressed, go, &QPushButton::click);
  win->show();
  pin->setFocus();
}

}  // namespace

void ensure_portal_unlocked(Workspace& ws, std::function<void()> then, std::function<void()> otherwise) {
  FinanceSession& s = session(ws);
  // Both halves are checked: the flag belongs to this main window, the token to the api object,
  // and one without the other is no unlock.
  if (s.unlocked && !api().portal_unlock.isEmpty()) {
    if (then) then();
    return;
  }
  if (!ws.user().is_reimburse_clerk) {
    if (otherwise) otherwise();
    return;
  }
  // Queued before `asking` is looked at, so a caller who arrives during an open dialog is answered
  // by it as well.
  s.waiting.append({std::move(then), std::move(otherwise)});
  if (s.asking) return;  // the dialog is on its way: it answers for all
  s.asking = true;
  if (s.has_pin) return show_unlock_prompt(ws);
  Workspace* w = &ws;
  QPointer<FinanceSession> guard(&s);
  // Without a PIN the way is longer: this question, the dialog for a first PIN, then the unlock
  // prompt. A refusal at either of the first two steps has to call finish(false); otherwise
  // `asking` would stay set and later callers would wait for a dialog that is not there.
  ui().confirm(ws.main_widget(), "二次密码",
               "您尚未设置账本/报账二次密码。\n是否现在设置？（设置后才能进入）", [w, guard](bool yes) {
                 if (!guard) return;
                 if (!yes) return guard->finish(false);
                 open_own_pin_dialog(
                     *w, true, [w] { show_unlock_prompt(*w); },
                     [guard] {
                       if (guard) guard->finish(false);
                     });
               });
}

void open_own_pin_dialog(Workspace& ws, bool first, std::function<void()> saved,
                         std::function<void()> cancelled) {
  DialogShell shell = dialog_shell(ws, first ? "设置二次密码" : "修改二次密码", "420x320");
  QDialog* win = shell.win;
  // Null for a first PIN, and the same null later keeps "old_pin" out of the request.
  QLineEdit* old_pin = first ? nullptr : pin_entry(shell.layout, "原二次密码", "old_pin");
  QLineEdit* fresh = pin_entry(shell.layout, "新二次密码(至少4位)", "new_pin");
  QLineEdit* again = pin_entry(shell.layout, "再输一次", "again_pin");
  QPushButton* save = primary_button(shell.footer, "保存");
  QPointer<FinanceSession> guard(&session(ws));
  auto done = std::make_shared<bool>(false);
  QObject::connect(save, &QPushButton::clicked, win, [win, save, old_pin, fresh, again, guard, done, saved] {
    // Both entries are trimmed before they are compared, so " 1234" and "1234" match and "1234" is
    // sent.
    const QString pin = fresh->text().trimmed();
    if (pin.size() < 4) return ui().error(win, "失败", "二次密码至少4位");
    if (pin != again->text().trimmed()) return ui().error(win, "失败", "两次输入不一致");
    QJsonObject body{{"pin", pin}};
    if (old_pin) body.insert("old_pin", old_pin->text().trimmed());
    save->setEnabled(false);
    api().post("/api/portal/auth/set-pin", body, win, [win, save, guard, done, saved](const ApiResult& r) {
      if (!r.ok) {
        save->setEnabled(true);
        return ui().error(win, "失败", r.error);
      }
      // Recorded in the session so that the next way in goes straight to the unlock prompt instead
      // of offering to set a first PIN again.
      if (guard) guard->has_pin = true;
      *done = true;
      QWidget* parent = win->parentWidget();
      win->close();
      ui().info(parent, "完成", "二次密码已保存");
      if (saved) saved();
    });
  });
  // `done` is set before the window closes, so closing after success does not count as cancelling.
  // On the first way in, that would turn the waiters away just before the unlock prompt.
  QObject::connect(win, &QObject::destroyed, [done, cancelled] {
    if (!*done && cancelled) cancelled();
  });
  win->show();
}

bool portal_unlocked(Workspace& ws) { return session(ws).unlocked && !api().portal_unlock.isEmpty(); }

void forget_portal_unlock(Workspace& ws) {
  session(ws).unlocked = false;
  api().portal_unlock.clear();
}

// The repeated request gets `done` itself and not this wrapper, so a second expiry goes to the
// caller instead of asking for the PIN in a loop. The context may disappear while the prompt is
// open, hence the guard in both outcomes.
void finance_request(Workspace& ws, QObject* context, FinanceSend send, ApiCallback done) {
  Workspace* w = &ws;
  QPointer<QObject> guard(context);
  send(context, [w, guard, send, done](const ApiResult& r) {
    const bool expired = !r.ok && r.status == 403 && r.error.startsWith(kExpiredPrefix);
    if (!expired) return done(r);
    // Must come first: with the old unlock still in place, ensure_portal_unlocked would run the
    // repeat at once with the same expired token.
    forget_portal_unlock(*w);
    ensure_portal_unlocked(
        *w,
        [guard, send, done] {
          if (guard) send(guard, done);
        },
        [guard, r, done] {
          if (guard) done(r);
        });
  });
}

// Path and parameters are captured by value, since `send` may run a second time long after this
// call returned. The other three verbs do the same with their bodies.
void finance_get(Workspace& ws, const QString& path, const Params& params, QObject* context,
                 ApiCallback done) {
  finance_request(
      ws, context, [path, params](QObject* c, ApiCallback d) { api().get(path, params, c, std::move(d)); },
      std::move(done));
}

void finance_post(Workspace& ws, const QString& path, const QJsonObject& body, QObject* context,
                  ApiCallback done) {
  finance_request(
      ws, context, [path, body](QObject* c, ApiCallback d) { api().post(path, body, c, std::move(d)); },
      std::move(done));
}

void finance_put(Workspace& ws, const QString& path, const QJsonObject& body, QObject* context,
                 ApiCallback done) {
  finance_request(
      ws, context, [path, body](QObject* c, ApiCallback d) { api().put(path, body, c, std::move(d)); },
      std::move(done));
}

void finance_del(Workspace& ws, const QString& path, QObject* context, ApiCallback done) {
  finance_request(
      ws, context, [path](QObject* c, ApiCallback d) { api().del(path, c, std::move(d)); }, std::move(done));
}

QString money_text(double yuan) {
  const double cents = std::round(std::fabs(yuan) * 100);
  QString digits = QString::number(cents / 100, 'f', 2);
  // Stops at 0, so "123.00" does not get a comma in front.
  for (int i = digits.indexOf('.') - 3; i > 0; i -= 3) digits.insert(i, ',');
  // The sign depends on the rounded cents too: -0.004 gives "0.00" and not "-0.00", while -12.5
  // gives "-12.50".
  return (yuan < 0 && cents > 0 ? "-" : "") + digits;
}

}  // namespace tamsu::client
