// "湘医保核对": the residents beside the insurance website. The list comes
// from the service (residents) and the store (what was captured); the site
// lies in the browser host's window over the right-hand pane. One person is
// queried at a time: fill the number, press query, capture the three pages,
// store them, and in a batch go on with the next pending person.
#pragma once

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>

#include "client/widgets/page.h"
#include "insurance/capture_store.h"
#include "insurance/check_rows.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace tamsu::insurance {

class BrowserHost;

class VerificationTab : public client::Page {
  Q_OBJECT
 public:
  // Takes `host` (its parent becomes the tab).
  VerificationTab(client::Workspace& ws, BrowserHost* host, CaptureStore store, QWidget* parent = nullptr);

  void on_shown() override;
  void load();

  // Pacing, in milliseconds; tests shorten them.
  struct Pacing {
    int open_ms = 600;      // host ready -> load the site
    int query_ms = 1800;    // site loading -> the first query
    int next_ms = 1200;     // a stored capture -> the next person
    int person_ms = 90000;  // the longest one person may take in a batch
  } pacing;

  // For tests, the benchmark and the screenshots.
  QTableView* table() const { return table_; }
  QWidget* pane() const { return pane_; }
  QString summary() const;
  const QList<CheckRow>& rows() const { return rows_; }
  const CheckRow* row(const QString& id) const;
  BrowserHost* host() const { return host_; }
  const CaptureStore& store() const { return store_; }

 signals:
  // A load has been applied (or has failed).
  void loaded();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QString query_url() const;
  int batch_size() const;
  void save_prefs();
  void fill_list();
  void apply_load(int seq, const QList<QJsonObject>& residents);
  void fetch_page(int seq, int page, QList<QJsonObject> residents);
  QString base() const;
  void set_summary(const QString& text);
  QString who() const;
  QList<const CheckRow*> selected_rows() const;
  void select_row(const QString& id);
  CheckRow* find_row(const QString& id);
  CheckRow* row_with_id_card(const QString& id_card);

  void ensure_host(bool quiet, std::function<void(bool)> then);
  void open_site(std::function<void(bool)> then = {});
  void open_outside();
  void query_selected();
  void query_person(const QString& id);
  void send_query(const QString& id);
  void capture_again();
  void start_batch();
  void begin_batch(int n);
  void next_pending(bool first);
  void stop_batch();
  void person_timed_out(const QString& id);
  void copy_id_card();
  void export_selected();
  void open_detail();
  void on_page_event(const QJsonValue& event);
  void show_phase(const QJsonObject& event);
  void store_capture(const QJsonObject& bundle);

  client::Workspace& ws_;
  BrowserHost* host_;
  CaptureStore store_;
  QList<CheckRow> rows_;
  CheckRowsModel* model_;
  int load_seq_ = 0;

  QString target_id_;
  int total_ = 0, done_ = 0, remaining_ = 0;
  bool stop_ = false;
  bool just_stored_ = false;
  QSet<QString> skipped_;  // timed out in this batch
  QTimer person_timer_;

  QLineEdit* search_ = nullptr;
  QComboBox* life_ = nullptr;
  QComboBox* status_filter_ = nullptr;
  QComboBox* batch_ = nullptr;
  QLabel* summary_ = nullptr;
  QTableView* table_ = nullptr;
  QWidget* pane_ = nullptr;
  QLabel* pane_hint_ = nullptr;
};

// The page of the page table.
client::Page* make_yibao_check_page(const client::PageContext& context);

}  // namespace tamsu::insurance
