// The client's controller of the browser host: starting, waiting for
// health, keeping the window over the pane, reusing a live host, and never
// leaving a host behind.
#include "insurance/host_process.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QWidget>

#include "tests/insurance/support/fake_site.h"
#include "tests/insurance/support/raw_host.h"
#include "tests/insurance/support/waiting.h"

namespace tamsu::testing {
namespace {

using insurance::HostAnswer;
using insurance::HostLaunch;
using insurance::HostProcess;

// Gone, or a zombie nobody has reaped yet.
bool process_running(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray s = stat.readAll();
  const qsizetype close = s.lastIndexOf(')');
  return close > 0 && s.mid(close + 2, 1) != "Z";
}

HostLaunch real_host() {
  HostLaunch l;
  l.program = host_program();
  return l;
}

QString start_and_wait(HostProcess& host, QWidget* anchor, const QString& site) {
  QString error = "pending";
  host.start(anchor, site, [&](const QString& e) { error = e; });
  wait_until([&] { return error != "pending"; }, 30000);
  return error;
}

QJsonObject window_of(HostProcess& host) {
  QJsonObject w;
  bool done = false;
  host.health([&](const HostAnswer& a) {
    w = a.json.value("window").toObject();
    done = true;
  });
  wait_until([&] { return done; }, 5000);
  return w;
}

bool window_at(HostProcess& host, const QRect& r, int timeout_ms = 1500) {
  return wait_until(
      [&] {
        const QJsonObject w = window_of(host);
        return w.value("visible").toBool() && QRect(w.value("x").toInt(), w.value("y").toInt(),
                                                    w.value("w").toInt(), w.value("h").toInt()) == r;
      },
      timeout_ms);
}

TEST(HostProcessTest, AHostThatEndsAtStartIsReportedWithItsCode) {
  HostLaunch l;
  l.program = "/bin/sh";
  l.arguments = {"-c", "exit 2"};
  HostProcess host(l);
  QWidget pane;
  EXPECT_EQ(start_and_wait(host, &pane, "http://127.0.0.1:1/"), "内嵌宿主进程已退出（code=2）");
  EXPECT_FALSE(host.alive());
  bool failed = false;
  host.query_and_capture("1", [&](const HostAnswer& a) { failed = !a.ok && a.error == "内嵌宿主未运行"; });
  EXPECT_TRUE(wait_until([&] { return failed; }, 2000));
}

TEST(HostProcessTest, AHostThatNeverAnswersIsKilled) {
  HostLaunch l;
  l.program = "/bin/sh";
  l.arguments = {"-c", "echo '{\"port\": 9}'; exec sleep 60"};
  l.health_timeout_ms = 1500;
  HostProcess host(l);
  QWidget pane;
  QString error = "pending";
  host.start(&pane, "http://127.0.0.1:1/", [&](const QString& e) { error = e; });
  ASSERT_TRUE(wait_until([&] { return host.pid() > 0; }, 3000));
  const qint64 pid = host.pid();
  ASSERT_TRUE(wait_until([&] { return error != "pending"; }, 10000));
  EXPECT_TRUE(error.startsWith("内嵌宿主未就绪：")) << error.toStdString();
  EXPECT_TRUE(wait_until([&] { return !process_running(pid); }, 5000));
}

TEST(HostProcessTest, TheWindowFollowsThePaneAndALiveHostIsReused) {
  FakeSite site;
  QWidget window;
  window.setGeometry(40, 30, 1100, 720);
  auto* pane = new QWidget(&window);
  pane->setGeometry(420, 90, 600, 500);
  window.show();
  ASSERT_TRUE(wait_until([&] { return window.isVisible() && pane->mapToGlobal(QPoint(0, 0)).x() >= 420; }));

  HostProcess host(real_host());
  ASSERT_EQ(start_and_wait(host, pane, site.page_url()), "");
  ASSERT_TRUE(host.alive());
  const QRect first(pane->mapToGlobal(QPoint(0, 0)), pane->size());
  EXPECT_TRUE(window_at(host, first));

  window.move(140, 80);
  pump(50);
  EXPECT_TRUE(window_at(host, QRect(pane->mapToGlobal(QPoint(0, 0)), pane->size()), 1000));
  pane->resize(500, 420);
  EXPECT_TRUE(window_at(host, QRect(pane->mapToGlobal(QPoint(0, 0)), QSize(500, 420)), 1000));

  host.set_visible(false);
  EXPECT_TRUE(wait_until([&] { return !window_of(host).value("visible").toBool(); }, 2000));
  host.set_visible(true);
  EXPECT_TRUE(window_at(host, QRect(pane->mapToGlobal(QPoint(0, 0)), pane->size())));

  const qint64 pid = host.pid();
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(start_and_wait(host, pane, site.page_url()), "");
  EXPECT_EQ(host.pid(), pid);
  EXPECT_LT(t.elapsed(), 1000);

  bool loaded = false;
  host.load_url(site.page_url(), [&](const HostAnswer& a) { loaded = a.ok; });
  EXPECT_TRUE(wait_until([&] { return loaded; }, 5000));
  host.shutdown();
  EXPECT_FALSE(host.alive());
  EXPECT_TRUE(wait_until([&] { return !process_running(pid); }, 5000));
}

TEST(HostProcessTest, KillingTheClientLeavesNoHost) {
  FakeSite site;
  QProcess client;
  client.setProgram(QCoreApplication::applicationFilePath());
  client.setArguments({"--as-client", site.page_url()});
  client.setStandardErrorFile(QProcess::nullDevice());
  client.start();
  qint64 host_pid = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        if (client.canReadLine()) host_pid = client.readLine().trimmed().toLongLong();
        return host_pid != 0;
      },
      30000));
  ASSERT_GT(host_pid, 0);
  ASSERT_TRUE(process_running(host_pid));
  client.kill();  // no chance to clean up
  ASSERT_TRUE(client.waitForFinished(5000));
  EXPECT_TRUE(wait_until([&] { return !process_running(host_pid); }, 10000));
}

}  // namespace
}  // namespace tamsu::testing
