// The verification store: what the insurance website answered for each
// person, kept on this computer in "yibao_capture.db" beside the client's
// other data, with the check's preferences in "yibao_check_prefs.json". Only
// rows of a normal insurance state are kept; suspended ones are dropped on
// entry. Every call opens its own connection (one connection name per
// thread), makes sure the schema exists, and commits or rolls back before it
// returns, so the tab may call it from its UI thread and its loader threads.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace tamsu::insurance {

// A failure of the store, in words for the user ("缺少身份证号", a database
// error).
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  QString text() const { return QString::fromUtf8(what()); }
};

inline constexpr const char* kPending = "待查";
inline constexpr const char* kCaptured = "已收录";

struct Prefs {
  QString query_url;
  int auto_batch = 1;  // 1..100
};

// A person as the list shows them: the stored columns and what their first
// stored rows say.
struct PersonSummary {
  qint64 id = 0;
  QString resident_id, name, id_card, group_name, phone, status, captured_at, updated_at, note;
  QString insure_status, person_type, insure_place;  // the first insure row
  QString fee_periods;                               // of the first three fee rows, joined by "、"
  QString personal_pay, fiscal_sub;                  // the first fee row
  QString national_status, national_unit;            // the first national row
  int insure_rows = 0, fee_rows = 0, national_rows = 0;
};

// One stored row: its position and its values in the page's column order.
struct StoredRow {
  int row_no = 0;
  QStringList values;
};

struct PersonDetail {
  bool found = false;
  QMap<QString, QString> person;          // every column of yibao_person
  QMap<QString, QList<StoredRow>> pages;  // page key -> rows by row_no, then id
};

struct CaptureResult {
  qint64 person_id = 0;
  QMap<QString, int> counts;  // page key -> rows stored
};

// The person fields a capture or an upsert brings.
struct PersonFields {
  QString resident_id, name, id_card, group_name, phone;
};

// One page's incoming rows (objects from column text to cell text) as the
// rows to keep, each in the page's column order: entries that are not
// objects or carry no value are skipped; a value is looked up by the exact
// column text first and, only when that gives nothing at all, with ASCII
// blanks removed from both sides; pages with a status column keep normal
// states only. Throws for an unknown page key.
QList<QStringList> normalize_rows(const QString& page_key, const QJsonArray& rows);

// The one-line summary: the non-empty insurance state, fee periods, national
// state, note and status, joined by "；", cut to `limit` characters with "…".
QString page_preview(const PersonSummary& p, int limit = 120);

class CaptureStore {
 public:
  // `folder`: where the two files live; empty for the client's data folder.
  explicit CaptureStore(QString folder = {});

  QString folder() const { return folder_; }
  QString db_path() const;
  QString prefs_path() const;

  void ensure_schema() const;

  Prefs load_prefs() const;
  // A blank `query_url` keeps the stored one; `auto_batch` replaces the
  // stored size when given and a number (clamped to 1..100).
  void save_prefs(const QString& query_url, const std::optional<QString>& auto_batch) const;

  // The person with that (trimmed) number is updated, else added; `status`
  // empty keeps the stored status (a new person is "待查").
  qint64 upsert_person(const PersonFields& person, const QString& status = {}) const;
  // Replaces the person's rows of the page with the kept ones and marks them
  // captured now, also when nothing was kept.
  int save_page_rows(qint64 person_id, const QString& page_key, const QJsonArray& rows) const;
  // The person marked "已收录" and all three pages replaced in one
  // transaction (a page missing from `pages` is emptied).
  CaptureResult save_capture_bundle(const PersonFields& person, const QJsonObject& pages) const;

  // `q` (trimmed) is a substring of name, number or group; `status`
  // ("全部" or empty: any) matches exactly. "待查" first, then "已收录",
  // then the rest, each by id.
  QList<PersonSummary> list_persons(const QString& q = {}, const QString& status = {}) const;
  PersonDetail get_person_detail(qint64 person_id) const;
  PersonDetail get_person_by_id_card(const QString& id_card) const;

  // An XLSX workbook at `path`: "人员总览", then one sheet per page key
  // asked for (all three when none is known) with the chosen columns (all
  // when none of them is the page's). Every cell is text. Returns `path`.
  QString export_selected(const QList<qint64>& person_ids, const QStringList& pages,
                          const QMap<QString, QStringList>& columns_by_page, const QString& path) const;

 private:
  QString folder_;
};

// The client's data folder ("塔穗系统/data" in the per-user data folder).
QString client_data_folder();

}  // namespace tamsu::insurance
