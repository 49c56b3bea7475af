/*
 * Lets client code run in a test without real dialogs and against a service in the same process.
 * The recording port takes the place of the user interface: it notes each message and question and
 * answers from queues filled beforehand. The waiting functions turn the event loop so that replies
 * and timers get through while a test waits. The API object is shared by the whole process, so the
 * fixture points it at its own service and drops its connections at the end.
 */
#include "tests/client/support/client_harness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QThread>
#include <QTimer>

#include "client/core/api.h"

namespace tamsu::testing {

RecordingUi::RecordingUi() { client::set_ui(this); }
RecordingUi::~RecordingUi() { client::set_ui(nullptr); }

// Searches from the newest message back; empty when there is none of this kind.
QString RecordingUi::last(const QString& kind) const {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it)
    if (it->kind == kind) return it->text;
  return {};
}

bool RecordingUi::has_title(const QString& title) const {
  for (const auto& m : messages)
    if (m.title == title) return true;
  return false;
}

// The count is a total since the port was made, not a number of new messages. Callers therefore
// note the size before they act and wait for that size plus one or two.
bool RecordingUi::wait_messages(std::size_t count, int timeout_ms) const {
  return wait_until([&] { return messages.size() >= count; }, timeout_ms);
}

void RecordingUi::info(QWidget*, const QString& title, const QString& text) {
  messages.push_back({"info", title, text});
}
void RecordingUi::warning(QWidget*, const QString& title, const QString& text) {
  messages.push_back({"warning", title, text});
}
void RecordingUi::error(QWidget*, const QString& title, const QString& text) {
  messages.push_back({"error", title, text});
}
bool RecordingUi::ask_yes_no(QWidget*, const QString& title, const QString& text) {
  messages.push_back({"ask", title, text});
  // With no answer queued the reply is yes, so a test has to queue a no before the question comes
  // up. A queued cancel counts as no here.
  if (answers.empty()) return true;
  const Answer a = answers.front();
  answers.pop_front();
  return a == Answer::yes;
}
client::UiPort::Answer RecordingUi::ask_yes_no_cancel(QWidget*, const QString& title, const QString& text) {
  messages.push_back({"ask", title, text});
  if (answers.empty()) return Answer::yes;
  const Answer a = answers.front();
  answers.pop_front();
  return a;
}
void RecordingUi::confirm(QWidget*, const QString& title, const QString& text,
                          std::function<void(bool)> then) {
  messages.push_back({"ask", title, text});
  bool yes = true;
  if (!answers.empty()) {
    yes = answers.front() == Answer::yes;
    answers.pop_front();
  }
  // The answer is settled now, but the callback runs from the event loop after this call has
  // returned. A test must therefore keep waiting or pumping to see its effect.
  QTimer::singleShot(0, [then = std::move(then), yes] {
    if (then) then(yes);
  });
}
QString RecordingUi::save_file_name(QWidget*, const QString&, const QString&, const QString&) {
  // An empty queue acts like a file dialog that the user cancelled.
  if (save_names.empty()) return {};
  QString s = save_names.front();
  save_names.pop_front();
  return s;
}
QString RecordingUi::open_file_name(QWidget*, const QString&, const QString&) {
  if (open_names.empty()) return {};
  QString s = open_names.front();
  open_names.pop_front();
  return s;
}
bool RecordingUi::set_clipboard(const QString& text) {
  clipboard = text;
  return true;
}
bool RecordingUi::open_url(const QUrl& url) {
  opened_urls.push_back(url);
  return true;
}
bool RecordingUi::start_detached(const QString& program, const QStringList& args, const QString&) {
  started.push_back(QStringList{program} + args);
  return start_succeeds;
}

// Checks the condition before the first turn, so one already met costs no wait. When time runs out
// it is tested once more, because the last turn may have met it. The short sleep leaves the
// processor to the service's threads.
bool wait_until(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeout_ms) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

// Turns the event loop for a fixed time, for work that has no condition to wait for.
void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

QString base_url(const TestService& service) {
  return QStringLiteral("http://127.0.0.1:%1").arg(service.port());
}

// Signs in without the login page: the shared API object gets the address and a token for the
// role. The user is then built from the /api/me answer, with an empty org added to give it the
// form of a login answer.
client::SignedInUser sign_in_as(const TestService& service, const std::string& role) {
  auto& api = client::api();
  api.base = base_url(service);
  api.token = QString::fromStdString(role == "admin" ? service.admin_token() : service.token_for(role));
  const auto me = service.get("/api/me", api.token.toStdString());
  QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(me.raw)).object();
  answer.insert("org", QJsonObject{});
  return client::SignedInUser::from_login_answer(answer);
}

// Clears the token and portal unlock that an earlier test may have left in the shared object.
ClientTest::ClientTest() {
  client::api().base = base_url(service);
  client::api().token.clear();
  client::api().portal_unlock.clear();
}

// The connections go first, and the short pump lets their closing be handled while the fixture's
// service still exists.
void ClientTest::TearDown() {
  client::api().drop_connections();
  pump(20);
}

}  // namespace tamsu::testing
