// The insurance check's figures: the browser host's start until it answers
// /health, a batch of 20 people through the real host against the fake
// insurance site (the check's own pacing, nobody clicking), the store's list
// of 10,000 people, and the verification tab's first paint against a
// village on the service.
// Usage: tamsu-insurance-bench BASE_URL ADMIN_PASSWORD TAMSU_PROGRAM
// (on a display: bench/insurance.bench.sh runs it under Xvfb)
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/client_bench_support.h"
#include "client/core/workspace.h"
#include "insurance/capture_store.h"
#include "insurance/host_process.h"
#include "insurance/verification_tab.h"
#include "tests/insurance/support/fake_site.h"

using namespace tamsu;
using namespace tamsu::client;

namespace {

// Says yes to the question a batch of more than 10 asks; prints the rest.
class BenchUi final : public UiPort {
 public:
  // The constructor makes this object the port the client's dialogs go through and the destructor
  // takes it away, so `main` declares it before the tab, which is then destroyed first.
  BenchUi() { set_ui(this); }
  ~BenchUi() override { set_ui(nullptr); }
  void info(QWidget*, const QString& t, const QString& x) override { say("info", t, x); }
  void warning(QWidget*, const QString& t, const QString& x) override { say("warning", t, x); }
  void error(QWidget*, const QString& t, const QString& x) override { say("error", t, x); }
  bool ask_yes_no(QWidget*, const QString&, const QString&) override { return true; }
  Answer ask_yes_no_cancel(QWidget*, const QString&, const QString&) override { return Answer::yes; }
  // Answers inside the call itself, so the caller's continuation has already run when `confirm`
  // returns; an empty `then` is allowed.
  void confirm(QWidget*, const QString&, const QString&, std::function<void(bool)> then) override {
    if (then) then(true);
  }
  QString save_file_name(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QString open_file_name(QWidget*, const QString&, const QString&) override { return {}; }
  bool set_clipboard(const QString&) override { return true; }
  bool open_url(const QUrl&) override { return false; }
  bool start_detached(const QString&, const QStringList&, const QString&) override { return false; }

 private:
  // Messages go to stderr, which leaves stdout to the figures alone.
  static void say(const char* kind, const QString& title, const QString& text) {
    std::fprintf(stderr, "[%s] %s: %s\n", kind, qPrintable(title), qPrintable(text));
  }
};

// Stands in for the main window around the tab: it supplies the signed-in user and a widget that
// is never shown, and requests to navigate or reload do nothing.
class BenchWorkspace final : public Workspace {
 public:
  explicit BenchWorkspace(SignedInUser u) : user_(std::move(u)) {}
  const SignedInUser& user() const override { return user_; }
  QWidget* main_widget() override { return &window_; }
  void show_kind(const QString&) override {}
  void reload_list(const QString&) override {}
  void refresh_group_filters() override {}
  QJsonArray last_items(const QString&) const override { return {}; }
  void open_household_dossier(qint64, qint64) override {}
  void open_resident_card(qint64) override {}

 private:
  SignedInUser user_;
  QWidget window_;
};

// Takes a copy because it sorts. The rank p * (n - 1) is rounded to the nearest index: with 21
// samples p95 gives 19, the 20th smallest, and with 5 samples the median is index 2. No samples
// give 0.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

// 10,000 captured people with the rows a capture leaves, written in one
// transaction through the store's own schema.
void fill_store(const insurance::CaptureStore& store, int people) {
  // The tables must exist before the inserts below are prepared against them.
  store.ensure_schema();
  {
    // A named connection of its own. The block around it ends the life of `db` and its queries
    // before `removeDatabase`, which Qt requires to come after the last user of a connection.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench_fill");
    db.setDatabaseName(store.db_path());
    db.open();
    QSqlQuery q(db);
    // Without this each insert would be its own transaction with its own commit; 10,000 people
    // make 50,000 inserts.
    q.exec("BEGIN");
    QSqlQuery person(db), insure(db), fee(db), national(db);
    person.prepare(
        "INSERT INTO yibao_person (id, resident_id, name, id_card, group_name, phone, status, captured_at, "
        "updated_at) VALUES (?, ?, ?, ?, ?, '', ?, '2026-03-01 10:00:00', '2026-03-01 10:00:00')");
    insure.prepare(
        "INSERT INTO yibao_insure_row (person_id, row_no, \"险种名称\", \"人员类型\", \"人员参保状态\", "
        "\"参保地\", "
        "row_json) VALUES (?, 0, '城乡居民基本医疗保险', '普通居民', '正常参保', '长沙县', '{}')");
    fee.prepare(
        "INSERT INTO yibao_resident_fee_row (person_id, row_no, \"费款所属期\", \"个人实缴金额\", "
        "\"财政补助金额\", "
        "row_json) VALUES (?, ?, ?, '380.00', '670.00', '{}')");
    national.prepare(
        "INSERT INTO yibao_national_insure_row (person_id, row_no, \"单位名称\", \"参保状态\", row_json) "
        "VALUES (?, 0, '塔穗村民委员会', '正常参保', '{}')");
    for (int i = 1; i <= people; ++i) {
      // Values are bound by position, so these calls must keep the order of the placeholders;
      // after `exec` the next `addBindValue` starts at the first one again.
      person.addBindValue(i);
      person.addBindValue(QString::number(i));
      person.addBindValue(QString("居民%1").arg(i));
      // The number is padded with zeros to eight digits, which makes 18 characters in all and a
      // different value for each person: 7 gives 430124195000000007.
      person.addBindValue(QString("4301241950%1").arg(i, 8, 10, QChar('0')));
      person.addBindValue(QString("%1组").arg(i % 12 + 1));
      person.addBindValue(i % 5 ? "已收录" : "待查");
      person.exec();
      // Every fifth person stays "待查" and has no capture rows, in step with the status bound
      // above: of 10,000 people, 2,000 are left without and 8,000 get them.
      if (i % 5 == 0) continue;
      insure.addBindValue(i);
      insure.exec();
      // Three fee years for each person, newest first: rows 0, 1 and 2 hold 2026, 2025 and 2024.
      for (int k = 0; k < 3; ++k) {
        fee.addBindValue(i);
        fee.addBindValue(k);
        fee.addBindValue(QString::number(2026 - k));
        fee.exec();
      }
      national.addBindValue(i);
      national.exec();
    }
    q.exec("COMMIT");
    db.close();
  }
  QSqlDatabase::removeDatabase("bench_fill");
}

void store_list_figure() {
  QTemporaryDir dir;
  const insurance::CaptureStore store(dir.path());
  fill_store(store, 10000);
  std::vector<double> ms;
  std::size_t n = 0;
  for (int run = 0; run < 21; ++run) {
    QElapsedTimer t;
    t.start();
    // The size is kept and printed, so the figure shows how many people the list really returned.
    n = store.list_persons().size();
    ms.push_back(t.nsecsElapsed() / 1e6);
  }
  std::printf("store list of %zu people: p50 %.1f ms  p95 %.1f ms  (21 runs)\n", n, percentile(ms, 0.5),
              percentile(ms, 0.95));
}

void host_start_figure(const QString& program, const QString& site) {
  std::vector<double> ms;
  QWidget pane;
  pane.resize(600, 400);
  pane.show();
  for (int run = 0; run < 5; ++run) {
    insurance::HostLaunch launch;
    launch.program = program;
    insurance::HostProcess host(launch);
    // A marker for "no answer yet": the callback replaces it, with an empty text on success. After
    // a 30 s timeout it is still there, gets printed as the error, and the run's time still counts
    // among the samples.
    QString error = "pending";
    QElapsedTimer t;
    t.start();
    host.start(&pane, site, [&](const QString& e) { error = e; });
    wait_for([&] { return error != "pending"; }, 30000);
    ms.push_back(t.nsecsElapsed() / 1e6);
    if (!error.isEmpty()) std::fprintf(stderr, "host start failed: %s\n", qPrintable(error));
    host.shutdown();
  }
  std::printf("host start to healthy: median %.0f ms  max %.0f ms  (5 starts)\n", percentile(ms, 0.5),
              percentile(ms, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s BASE_URL ADMIN_PASSWORD TAMSU_PROGRAM\n", argv[0]);
    return 2;
  }
  QTemporaryDir home;
  // Set before the application and the stores exist, so that data folders looked up through these
  // variables fall inside the temporary directory, which is deleted at exit.
  setenv("XDG_DATA_HOME", QDir(home.path()).filePath("local").toUtf8().constData(), 1);
  setenv("LOCALAPPDATA", QDir(home.path()).filePath("local").toUtf8().constData(), 1);
  QApplication app(argc, argv);
  BenchUi ui;
  // Unbuffered, so each figure appears as soon as it is measured, even through a pipe.
  setvbuf(stdout, nullptr, _IONBF, 0);
  const QString program = QString::fromUtf8(argv[3]);
  testing::FakeSite site;
  site.anyone_else = testing::FakeSite::normal_person();

  store_list_figure();
  // The store figure needs neither the service nor the browser host, so it can be had alone.
  if (qEnvironmentVariableIsSet("TAMSU_BENCH_STORE_ONLY")) return 0;
  host_start_figure(program, site.page_url());

  const auto login = sign_in_admin(QString::fromUtf8(argv[1]), QString::fromUtf8(argv[2]));
  if (!login) return 1;
  BenchWorkspace ws(SignedInUser::from_login_answer(*login));
  QTemporaryDir store_dir;
  const insurance::CaptureStore store(store_dir.path());
  store.save_prefs(site.page_url(), QString("20"));
  insurance::HostLaunch launch;
  launch.program = program;

  // The tab's first paint, and its whole village loaded.
  QElapsedTimer t;
  // Started before the tab is constructed, so building it counts towards both the first paint and
  // the load.
  t.start();
  insurance::VerificationTab tab(ws, new insurance::HostProcess(launch), store);
  tab.resize(1500, 900);
  qint64 painted = -1;
  struct PaintWatch : QObject {
    qint64* at;
    QElapsedTimer* clock;
    // Runs before the viewport handles the event, so it notes when the first paint begins; later
    // paints find `*at` set. Returning false lets the event go on to the table.
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint && *at < 0) *at = clock->elapsed();
      return false;
    }
  } watch;
  watch.at = &painted;
  watch.clock = &t;
  // A table view draws its cells in its viewport, so the paint events have to be watched there.
  tab.table()->viewport()->installEventFilter(&watch);
  bool loaded = false;
  // Connected before the tab is shown, so that the signal cannot come unheard.
  QObject::connect(&tab, &insurance::VerificationTab::loaded, [&] { loaded = true; });
  tab.show();
  tab.on_shown();
  wait_for([&] { return painted >= 0; }, 10000);
  wait_for([&] { return loaded; }, 60000);
  std::printf("tab first paint: %lld ms;  list of %lld residents loaded: %lld ms\n",
              static_cast<long long>(painted), static_cast<long long>(tab.rows().size()),
              static_cast<long long>(t.elapsed()));

  // A batch of 20 through the real host, the check's own pacing.
  tab.findChild<QPushButton*>("open_site")->click();
  if (!wait_for([&] { return tab.host()->alive(); }, 30000)) return 1;
  pump(2500);  // the site's page is drawn
  tab.findChild<QComboBox*>("batch_size")->setCurrentText("20");
  QElapsedTimer batch;
  // The clock starts before the click, so the batch question, which `BenchUi` answers at once, is
  // inside the measured time.
  batch.start();
  tab.findChild<QPushButton*>("start_batch")->click();
  // The end is read from the summary text, so this must match the tab's wording. After ten minutes
  // the figures are printed anyway, marked as unfinished.
  const bool finished = wait_for([&] { return tab.summary().contains("（本批完成）"); }, 600000);
  const double s = batch.elapsed() / 1000.0;
  int captured = 0;
  // Each comparison adds 0 or 1. The store began in an empty folder, so the count covers this run
  // only.
  for (const auto& p : store.list_persons()) captured += p.status == "已收录";
  std::printf("batch of 20 against the fake site: %.1f s in all, %.2f s per person, %d stored%s\n", s, s / 20,
              captured, finished ? "" : "  (did not finish)");
  // Fixed text, not measured: 1.05 + 1.05 + 4.65 + 1.2 = 7.95 s, to hold against the time per
  // person above. It has to be edited by hand when the check's pacing changes.
  std::printf(
      "  fixed waits of one person: 0.25 + 0.8 s to the sweep, 1.05 s stable page, 3 x (0.5 + 1.05) s "
      "for the pages, 1.2 s to the next: 7.95 s\n");
  return 0;
}
