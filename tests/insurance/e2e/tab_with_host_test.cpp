// The verification tab with the real browser host against the fake
// insurance site: open the site in the pane, query the selected resident,
// and find the capture in the store. The service is a canned answer of one
// resident.
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include "client/core/api.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "insurance/host_process.h"
#include "insurance/verification_tab.h"
#include "tests/client/support/canned_server.h"
#include "tests/insurance/support/fake_site.h"
#include "tests/insurance/support/raw_host.h"
#include "tests/insurance/support/waiting.h"

namespace tamsu::testing {
namespace {

// Nothing modal may wait for a click here: messages are kept.
class QuietUi final : public client::UiPort {
 public:
  QuietUi() { client::set_ui(this); }
  ~QuietUi() override { client::set_ui(nullptr); }
  QStringList said;
  void info(QWidget*, const QString& t, const QString& x) override { said << t + ": " + x; }
  void warning(QWidget*, const QString& t, const QString& x) override { said << t + ": " + x; }
  void error(QWidget*, const QString& t, const QString& x) override { said << t + ": " + x; }
  bool ask_yes_no(QWidget*, const QString&, const QString&) override { return false; }
  Answer ask_yes_no_cancel(QWidget*, const QString&, const QString&) override { return Answer::cancel; }
  void confirm(QWidget*, const QString&, const QString&, std::function<void(bool)> then) override {
    then(false);
  }
  QString save_file_name(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QString open_file_name(QWidget*, const QString&, const QString&) override { return {}; }
  bool set_clipboard(const QString&) override { return true; }
  bool open_url(const QUrl&) override { return false; }
  bool start_detached(const QString&, const QStringList&, const QString&) override { return false; }
};

class OneWindowWorkspace final : public client::Workspace {
 public:
  const client::SignedInUser& user() const override { return user_; }
  QWidget* main_widget() override { return nullptr; }
  void show_kind(const QString&) override {}
  void reload_list(const QString&) override {}
  void refresh_group_filters() override {}
  QJsonArray last_items(const QString&) const override { return {}; }
  void open_household_dossier(qint64, qint64) override {}
  void open_resident_card(qint64) override {}

 private:
  client::SignedInUser user_;
};

TEST(TabWithHostTest, TheSelectedResidentIsQueriedOnTheSiteAndStored) {
  const QString id_card = "430124198001011234";
  FakeSite site;
  site.set_person(id_card, FakeSite::mixed_person());
  CannedServer service;
  service.body = QJsonDocument(QJsonObject{{"total", 1},
                                           {"items", QJsonArray{QJsonObject{{"id", 7},
                                                                            {"name", "张一"},
                                                                            {"id_card", id_card},
                                                                            {"group_name", "一组"},
                                                                            {"phone", ""}}}}})
                     .toJson();
  client::api().base = service.base();
  QuietUi ui;
  QTemporaryDir folder;
  insurance::CaptureStore store(folder.path());
  store.save_prefs(site.page_url(), std::nullopt);

  OneWindowWorkspace ws;
  insurance::HostLaunch launch;
  launch.program = host_program();
  insurance::VerificationTab tab(ws, new insurance::HostProcess(launch), store);
  tab.resize(1400, 800);
  tab.show();
  bool loaded = false;
  QObject::connect(&tab, &insurance::VerificationTab::loaded, [&] { loaded = true; });
  tab.on_shown();
  ASSERT_TRUE(wait_until([&] { return loaded; }));
  ASSERT_EQ(tab.rows().size(), 1);

  tab.findChild<QPushButton*>("open_site")->click();
  ASSERT_TRUE(wait_until([&] { return tab.host()->alive(); }, 30000)) << ui.said.join("\n").toStdString();
  pump(1500);
  tab.table()->selectionModel()->select(tab.table()->model()->index(0, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  tab.findChild<QPushButton*>("query_selected")->click();
  ASSERT_TRUE(wait_until([&] { return tab.summary().contains("｜已收录「张一」"); }, 30000))
      << tab.summary().toStdString() << ui.said.join("\n").toStdString();
  EXPECT_TRUE(tab.summary().endsWith("｜已收录「张一」参保1行·缴费1行·全国1行（停住）"))
      << tab.summary().toStdString();
  const insurance::PersonDetail d = store.get_person_by_id_card(id_card);
  ASSERT_TRUE(d.found);
  EXPECT_EQ(d.person.value("resident_id"), "7");
  EXPECT_EQ(d.pages.value("insure").size(), 1);
  EXPECT_EQ(tab.rows()[0].status, "已收录");
  EXPECT_EQ(site.values_of("idcard"), QStringList{id_card});
  EXPECT_TRUE(ui.said.isEmpty()) << ui.said.join("\n").toStdString();
}

}  // namespace
}  // namespace tamsu::testing
