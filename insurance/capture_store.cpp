/*
 * Keeps captured insurance pages in a local SQLite file and a few preferences in a JSON file, and
 * exports stored people to a workbook. Each database operation opens its own short-lived
 * connection, which creates missing tables. Writers begin a transaction first and commit last, so
 * an exception in between is rolled back by the connection's destructor. Incoming page rows pass
 * through normalize_rows before they replace the person's earlier ones. page_kinds() supplies the
 * tables and columns for creating, writing, reading and exporting; only the list query spells out
 * its own.
 */
#include "insurance/capture_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <nlohmann/json.hpp>

#include "api/core/config.h"
#include "api/util/xlsx_writer.h"
#include "insurance/common/page_kinds.h"

namespace tamsu::insurance {

namespace {

constexpr const char* kDbFile = "yibao_capture.db";
constexpr const char* kPrefsFile = "yibao_check_prefs.json";

QString now_text() { return QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"); }

// Qt binds a null string as NULL; the store's texts are never NULL.
QVariant text_value(const QString& s) { return QVariant(s.isNull() ? QStringLiteral("") : s); }

// Makes a column name an SQL identifier. Quotes inside are not doubled, so a name must not contain
// one.
QString quoted(const QString& name) { return '"' + name + '"'; }

// Clamped before the narrowing, so 5000000000 becomes 100 instead of wrapping to some other int.
int clamp_batch(long long n) { return static_cast<int>(std::clamp<long long>(n, 1, 100)); }

// One connection of this thread to the store's file, with foreign keys
// enforced and the schema in place; closed and removed when it goes.
class Connection {
 public:
  explicit Connection(const QString& path) {
    // The connection's name is made from the thread, so a second one on the same thread would take
    // over the name of the first. Different threads have different names and may be connected at
    // the same time.
    if (depth_ > 0) throw std::logic_error("nested store connection");
    name_ =
        QStringLiteral("yibao_capture@%1").arg(reinterpret_cast<quintptr>(QThread::currentThreadId()), 0, 16);
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name_);
      db.setDatabaseName(path);
      // In milliseconds: a statement waits up to 30 seconds for another connection's lock before
      // it fails.
      db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=30000");
      if (!db.open()) {
        const QString error = db.lastError().text();
        // Qt wants no handle in use when a connection is removed, so this one is emptied first.
        // The destructor does not run for a constructor that throws, hence the removal here.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        throw StoreError(("无法打开医保收录库：" + path + "（" + error + "）").toStdString());
      }
    }
    ++depth_;
    // SQLite holds this setting per connection, so it has to be made on every open. The cascade
    // from a person to the page rows depends on it.
    exec("PRAGMA foreign_keys=ON");
    ensure_schema();
  }
  ~Connection() {
    {
      // The handle lives in its own block so that it is gone before removeDatabase. The rollback
      // is what undoes half-finished writes when an exception passes between begin() and commit().
      QSqlDatabase db = QSqlDatabase::database(name_, false);
      if (in_tx_) QSqlQuery(db).exec("ROLLBACK");
      db.close();
    }
    QSqlDatabase::removeDatabase(name_);
    --depth_;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Binds `args` to the placeholders in list order and throws StoreError on any failure. The
  // result can be stepped through only once, forwards. Declare queries after their Connection, so
  // that they are destroyed before it is removed.
  QSqlQuery exec(const QString& sql, const QVariantList& args = {}) {
    QSqlQuery q(QSqlDatabase::database(name_, false));
    q.setForwardOnly(true);
    if (!q.prepare(sql)) fail(q);
    for (const QVariant& a : args) q.addBindValue(a);
    if (!q.exec()) fail(q);
    return q;
  }

  // Writes take the file's write lock at once, so two writers never
  // deadlock upgrading their locks.
  void begin() {
    exec("BEGIN IMMEDIATE");
    in_tx_ = true;
  }
  void commit() {
    // The flag is cleared only after this succeeds, so a failed commit is still rolled back by the
    // destructor.
    exec("COMMIT");
    in_tx_ = false;
  }

 private:
  [[noreturn]] static void fail(const QSqlQuery& q) {
    throw StoreError(("医保收录库出错：" + q.lastError().text()).toStdString());
  }

  void ensure_schema() {
    exec(
        "CREATE TABLE IF NOT EXISTS yibao_person ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, resident_id TEXT, name TEXT, "
        "id_card TEXT NOT NULL UNIQUE, group_name TEXT, phone TEXT, "
        "status TEXT NOT NULL DEFAULT '待查', captured_at TEXT, updated_at TEXT, note TEXT DEFAULT '')");
    // One table per page kind, with every page column as text. An existing table is left as it is,
    // so a column added to a page kind does not reach a file that already has that table.
    for (const PageKind& k : page_kinds()) {
      QString cols;
      for (const QString& c : k.columns) cols += ", " + quoted(c) + " TEXT";
      exec("CREATE TABLE IF NOT EXISTS " + k.table +
           " (id INTEGER PRIMARY KEY AUTOINCREMENT, "
           "person_id INTEGER NOT NULL REFERENCES yibao_person(id) ON DELETE CASCADE, "
           "row_no INTEGER NOT NULL DEFAULT 0" +
           cols + ", row_json TEXT)");
      // Serves both the lookup of one person's rows and the ordered pass over the whole table in
      // list_persons.
      exec("CREATE INDEX IF NOT EXISTS idx_" + k.table + "_person ON " + k.table + " (person_id, row_no)");
    }
  }

  QString name_;
  bool in_tx_ = false;
  static thread_local int depth_;
};

thread_local int Connection::depth_ = 0;

const PageKind& page_or_throw(const QString& key) {
  const PageKind* k = find_page_kind(key);
  if (!k) throw StoreError(("未知页签: " + key).toStdString());
  return *k;
}

QString required_id_card(const QString& id_card) {
  const QString idc = id_card.trimmed();
  if (idc.isEmpty()) throw StoreError("缺少身份证号");
  return idc;
}

// Finds the person by trimmed identity number and updates them, or inserts a new one, and returns
// the id. An update overwrites the contact fields even with empty texts, but an empty `status`
// keeps the stored one; for a new person it becomes kPending. Call it inside a transaction, so
// that no other writer can add the same number between the lookup and the insert.
qint64 upsert(Connection& c, const PersonFields& p, const QString& status) {
  const QString idc = required_id_card(p.id_card);
  const QString now = now_text();
  QSqlQuery found = c.exec("SELECT id FROM yibao_person WHERE id_card = ?", {idc});
  if (found.next()) {
    const qint64 id = found.value(0).toLongLong();
    QString sql =
        "UPDATE yibao_person SET resident_id = ?, name = ?, group_name = ?, phone = ?, updated_at = ?";
    QVariantList args = {text_value(p.resident_id), text_value(p.name), text_value(p.group_name),
                         text_value(p.phone), now};
    if (!status.trimmed().isEmpty()) {
      sql += ", status = ?";
      args << status.trimmed();
    }
    // The id is bound last because its placeholder comes after the optional one for the status.
    c.exec(sql + " WHERE id = ?", args << id);
    return id;
  }
  const QString st = status.trimmed().isEmpty() ? QString(kPending) : status.trimmed();
  QSqlQuery q = c.exec(
      "INSERT INTO yibao_person (resident_id, name, id_card, group_name, phone, status, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      {text_value(p.resident_id), text_value(p.name), idc, text_value(p.group_name), text_value(p.phone), st,
       now});
  return q.lastInsertId().toLongLong();
}

// Replaces a person's rows of one page and returns how many were kept. The person is marked as
// captured even when that number is 0. The caller holds the transaction, without which a failure
// midway would lose the old rows.
int store_rows(Connection& c, qint64 person_id, const PageKind& k, const QJsonArray& rows) {
  const QList<QStringList> kept = normalize_rows(k.key, rows);
  c.exec("DELETE FROM " + k.table + " WHERE person_id = ?", {person_id});
  QString cols, marks;
  for (const QString& col : k.columns) {
    cols += ", " + quoted(col);
    marks += ", ?";
  }
  const QString insert =
      "INSERT INTO " + k.table + " (person_id, row_no" + cols + ", row_json) VALUES (?, ?" + marks + ", ?)";
  for (int i = 0; i < kept.size(); ++i) {
    // The ordered type keeps the keys in column order; the plain one would sort them.
    nlohmann::ordered_json row;
    // `i` counts kept rows, so row numbers run from 0 without gaps even when incoming rows were
    // dropped.
    QVariantList args = {person_id, i};
    for (int j = 0; j < k.columns.size(); ++j) {
      row[k.columns[j].toStdString()] = kept[i][j].toStdString();
      args << kept[i][j];
    }
    row["_row_no"] = std::to_string(i);
    // Compact, with Chinese text left unescaped. The replace handler substitutes invalid UTF-8,
    // where the default one would throw and abort the save.
    args << QString::fromStdString(row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    c.exec(insert, args);
  }
  const QString now = now_text();
  c.exec("UPDATE yibao_person SET updated_at = ?, captured_at = ?, status = ? WHERE id = ?",
         {now, now, QString(kCaptured), person_id});
  return static_cast<int>(kept.size());
}

// Loads one person with the rows of every page kind; `found` stays false when nobody matches.
// `condition` becomes part of the SQL, so pass only fixed text with one placeholder and hand the
// variable part over as `value`.
PersonDetail detail_where(Connection& c, const QString& condition, const QVariant& value) {
  PersonDetail d;
  QSqlQuery q = c.exec("SELECT * FROM yibao_person WHERE " + condition, {value});
  if (!q.next()) return d;
  d.found = true;
  const QSqlRecord rec = q.record();
  for (int i = 0; i < rec.count(); ++i) d.person.insert(rec.fieldName(i), q.value(i).toString());
  const qint64 id = q.value("id").toLongLong();
  for (const PageKind& k : page_kinds()) {
    QString cols;
    for (const QString& col : k.columns) cols += ", " + quoted(col);
    QSqlQuery rows = c.exec(
        "SELECT row_no" + cols + " FROM " + k.table + " WHERE person_id = ? ORDER BY row_no, id", {id});
    // Indexing creates the entry, so a page without rows still has an empty list under its key.
    QList<StoredRow>& out = d.pages[k.key];
    while (rows.next()) {
      StoredRow r;
      r.row_no = rows.value(0).toInt();
      // Shifted by one because column 0 of the result is row_no.
      for (int j = 0; j < k.columns.size(); ++j) r.values << rows.value(j + 1).toString();
      out << r;
    }
  }
  return d;
}

QByteArray two_space_json(const QJsonObject& obj) {
  QByteArray out;
  for (const QByteArray& line : QJsonDocument(obj).toJson(QJsonDocument::Indented).split('\n')) {
    qsizetype lead = 0;
    while (lead < line.size() && line[lead] == ' ') ++lead;
    if (!out.isEmpty()) out += '\n';
    // Qt indents by four spaces a level, so halving gives two: 8 leading spaces become 4. Line
    // breaks inside JSON strings are escaped, so splitting at line ends cannot cut a value.
    out += QByteArray(lead / 2, ' ') + line.mid(lead);
  }
  return out;
}

// Fractions of JSON numbers are cut off, 2.9 giving 2, while text must be a whole number once
// trimmed, so "2.9" gives nothing.
std::optional<long long> integer_of(const QJsonValue& v) {
  if (v.isDouble()) return static_cast<long long>(v.toDouble());
  if (v.isBool()) return v.toBool() ? 1 : 0;
  if (v.isString()) {
    bool ok = false;
    const long long n = v.toString().trimmed().toLongLong(&ok);
    if (ok) return n;
  }
  return std::nullopt;
}

}  // namespace

QString client_data_folder() { return QString::fromStdU16String(tamsu::data_dir().u16string()); }

// Turns page objects into text rows in the page kind's column order. Entries that are not objects,
// rows without any text and rows with an unaccepted status are dropped, so the result can be
// shorter than the input. Throws StoreError for an unknown page key.
QList<QStringList> normalize_rows(const QString& page_key, const QJsonArray& rows) {
  const PageKind& k = page_or_throw(page_key);
  const int status_index =
      k.status_column.isEmpty() ? -1 : static_cast<int>(k.columns.indexOf(k.status_column));
  QList<QStringList> kept;
  for (const QJsonValue& entry : rows) {
    if (!entry.isObject()) continue;
    const QJsonObject o = entry.toObject();
    auto cell = [](const QJsonValue& v) {
      if (v.isString()) return v.toString().trimmed();
      // Fifteen significant digits hide binary rounding, and trailing zeros go: 120.50 becomes
      // 120.5. Null, arrays and objects end up as empty text below.
      if (v.isDouble()) return QString::number(v.toDouble(), 'g', 15);
      if (v.isBool()) return QString(v.toBool() ? "True" : "False");
      return QString();
    };
    QStringList values;
    bool any = false;
    for (const QString& col : k.columns) {
      values << cell(o.value(col));
      any = any || !values.back().isEmpty();
    }
    // Only a row in which no exact key gave any text gets this second pass, which compares names
    // with the blanks removed from both sides. The first matching key wins.
    if (!any) {
      for (int j = 0; j < k.columns.size(); ++j) {
        const QString want = without_ascii_blanks(k.columns[j]);
        for (auto it = o.begin(); it != o.end(); ++it)
          if (without_ascii_blanks(it.key()) == want) {
            values[j] = cell(it.value());
            break;
          }
        any = any || !values[j].isEmpty();
      }
    }
    if (!any) continue;
    // Applies only to page kinds that name a status column; it comes last so that a status found
    // by the second pass counts too.
    if (status_index >= 0 && !is_normal_insure_status(values[status_index])) continue;
    kept << values;
  }
  return kept;
}

QString page_preview(const PersonSummary& p, int limit) {
  QStringList parts;
  for (const QString& v : {p.insure_status, p.fee_periods, p.national_status, p.note, p.status})
    if (!v.trimmed().isEmpty()) parts << v.trimmed();
  QString s = parts.join("；");
  // The ellipsis counts towards the limit: with a limit of 10, a text of 12 keeps 9 characters and
  // gains "…". A limit of 0 or less turns cutting off.
  if (limit > 0 && s.size() > limit) s = s.left(limit - 1) + "…";
  return s;
}

CaptureStore::CaptureStore(QString folder)
    : folder_(folder.isEmpty() ? client_data_folder() : std::move(folder)) {
  // SQLite creates a missing file but not a missing folder.
  QDir().mkpath(folder_);
}

QString CaptureStore::db_path() const { return QDir(folder_).filePath(kDbFile); }
QString CaptureStore::prefs_path() const { return QDir(folder_).filePath(kPrefsFile); }

// Opening is enough, as the constructor of the connection creates what is missing.
void CaptureStore::ensure_schema() const { Connection c(db_path()); }

Prefs CaptureStore::load_prefs() const {
  Prefs p;
  QFile f(prefs_path());
  // Stays empty when the file is missing or holds no JSON object, and the lines below then give
  // the default address and a batch of 1.
  QJsonObject o;
  if (f.open(QIODevice::ReadOnly)) {
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (doc.isObject()) o = doc.object();
  }
  p.query_url = o.value("query_url").toString().trimmed();
  if (p.query_url.isEmpty()) p.query_url = default_query_url();
  p.auto_batch = clamp_batch(integer_of(o.value("auto_batch")).value_or(1));
  return p;
}

void CaptureStore::save_prefs(const QString& query_url, const std::optional<QString>& auto_batch) const {
  // Starts from the stored values, so an empty address or an unreadable batch leaves the old
  // setting in place.
  Prefs p = load_prefs();
  if (!query_url.trimmed().isEmpty()) p.query_url = query_url.trimmed();
  if (auto_batch)
    if (auto n = integer_of(QJsonValue(*auto_batch))) p.auto_batch = clamp_batch(*n);
  QDir().mkpath(folder_);
  // Writes to a temporary file that replaces the old one on commit, so a failed write leaves the
  // earlier preferences intact.
  QSaveFile f(prefs_path());
  const QJsonObject o{{"query_url", p.query_url}, {"auto_batch", p.auto_batch}};
  if (!f.open(QIODevice::WriteOnly) || f.write(two_space_json(o)) < 0 || !f.commit())
    throw StoreError(("无法写入医保核对设置：" + f.fileName() + "（" + f.errorString() + "）").toStdString());
}

qint64 CaptureStore::upsert_person(const PersonFields& person, const QString& status) const {
  // Checked ahead of the connection, so a missing number fails before the file is opened or
  // locked.
  required_id_card(person.id_card);
  Connection c(db_path());
  c.begin();
  const qint64 id = upsert(c, person, status);
  c.commit();
  return id;
}

int CaptureStore::save_page_rows(qint64 person_id, const QString& page_key, const QJsonArray& rows) const {
  const PageKind& k = page_or_throw(page_key);
  Connection c(db_path());
  c.begin();
  // For an id that belongs to no person the first insert breaks the foreign key, and the whole
  // save is rolled back.
  const int n = store_rows(c, person_id, k, rows);
  c.commit();
  return n;
}

CaptureResult CaptureStore::save_capture_bundle(const PersonFields& person, const QJsonObject& pages) const {
  required_id_card(person.id_card);
  Connection c(db_path());
  c.begin();
  CaptureResult r;
  r.person_id = upsert(c, person, kCaptured);
  // Every page kind is written, whether or not the bundle has it: a missing key reads as an empty
  // array and so clears that person's earlier rows of the page.
  for (const PageKind& k : page_kinds())
    r.counts[k.key] = store_rows(c, r.person_id, k, pages.value(k.key).toArray());
  c.commit();
  return r;
}

QList<PersonSummary> CaptureStore::list_persons(const QString& q, const QString& status) const {
  Connection c(db_path());
  QString sql =
      "SELECT id, resident_id, name, id_card, group_name, phone, status, captured_at, updated_at, note "
      "FROM yibao_person WHERE 1 = 1";
  QVariantList args;
  const QString query = q.trimmed();
  if (!query.isEmpty()) {
    // instr compares literally and by case, so % and _ in the search text are no wildcards as they
    // would be with LIKE.
    sql += " AND (instr(name, ?) > 0 OR instr(id_card, ?) > 0 OR instr(group_name, ?) > 0)";
    args << query << query << query;
  }
  const QString st = status.trimmed();
  if (!st.isEmpty() && st != "全部") {
    sql += " AND status = ?";
    args << st;
  }
  // By id here, by status below: sorting in the database would need a
  // temporary tree over the whole table.
  sql += " ORDER BY id";

  QList<PersonSummary> out;
  QHash<qint64, qsizetype> at;
  {
    QSqlQuery rows = c.exec(sql, args);
    while (rows.next()) {
      PersonSummary p;
      p.id = rows.value(0).toLongLong();
      p.resident_id = rows.value(1).toString();
      p.name = rows.value(2).toString();
      p.id_card = rows.value(3).toString();
      p.group_name = rows.value(4).toString();
      p.phone = rows.value(5).toString();
      p.status = rows.value(6).toString();
      p.captured_at = rows.value(7).toString();
      p.updated_at = rows.value(8).toString();
      p.note = rows.value(9).toString();
      out << std::move(p);
    }
  }
  if (out.isEmpty()) return out;
  auto rank = [](const PersonSummary& p) { return p.status == kPending ? 0 : p.status == kCaptured ? 1 : 2; };
  // Pending people first, then captured ones, then the rest. The sort has to be stable to keep the
  // id order within each group.
  std::stable_sort(out.begin(), out.end(),
                   [&](const PersonSummary& a, const PersonSummary& b) { return rank(a) < rank(b); });
  // Filled after the sort, since it maps ids to final positions. From here on `out` must not be
  // reordered or grow, because the passes below point into it.
  for (qsizetype i = 0; i < out.size(); ++i) at.insert(out[i].id, i);

  // Each page's first rows and counts per person in one ordered pass over
  // its table (the index on person and row number gives the order).
  auto firsts = [&](const QString& table, const QStringList& cols, int keep,
                    const std::function<void(PersonSummary&, int k, const QSqlQuery&)>& take,
                    int PersonSummary::*count) {
    QString list;
    for (const QString& col : cols) list += ", " + quoted(col);
    QSqlQuery rows = c.exec("SELECT person_id" + list + " FROM " + table + " ORDER BY person_id, row_no, id");
    qint64 current = -1;
    int k = 0;
    PersonSummary* p = nullptr;
    while (rows.next()) {
      const qint64 pid = rows.value(0).toLongLong();
      if (pid != current) {
        current = pid;
        k = 0;
        auto it = at.constFind(pid);
        // People left out by the filters have no entry, and their rows are skipped.
        p = it == at.constEnd() ? nullptr : &out[*it];
      }
      if (!p) continue;
      // Counts every row, while `take` sees only the first `keep`: a person with 5 fee rows gets a
      // count of 5 and up to 3 periods.
      ++(p->*count);
      if (++k <= keep) take(*p, k, rows);
    }
  };
  // The table and column names written out in these three calls must match the ones page_kinds()
  // gives ensure_schema().
  firsts(
      "yibao_insure_row", {"人员参保状态", "人员类型", "参保地"}, 1,
      [](PersonSummary& p, int, const QSqlQuery& r) {
        p.insure_status = r.value(1).toString();
        p.person_type = r.value(2).toString();
        p.insure_place = r.value(3).toString();
      },
      &PersonSummary::insure_rows);
  firsts(
      "yibao_resident_fee_row", {"费款所属期", "个人实缴金额", "财政补助金额"}, 3,
      [](PersonSummary& p, int k, const QSqlQuery& r) {
        const QString period = r.value(1).toString();
        if (!period.isEmpty()) p.fee_periods += (p.fee_periods.isEmpty() ? "" : "、") + period;
        if (k == 1) {
          p.personal_pay = r.value(2).toString();
          p.fiscal_sub = r.value(3).toString();
        }
      },
      &PersonSummary::fee_rows);
  firsts(
      "yibao_national_insure_row", {"参保状态", "单位名称"}, 1,
      [](PersonSummary& p, int, const QSqlQuery& r) {
        p.national_status = r.value(1).toString();
        p.national_unit = r.value(2).toString();
      },
      &PersonSummary::national_rows);
  return out;
}

PersonDetail CaptureStore::get_person_detail(qint64 person_id) const {
  Connection c(db_path());
  return detail_where(c, "id = ?", person_id);
}

PersonDetail CaptureStore::get_person_by_id_card(const QString& id_card) const {
  const QString idc = id_card.trimmed();
  if (idc.isEmpty()) return {};
  Connection c(db_path());
  return detail_where(c, "id_card = ?", idc);
}

QString CaptureStore::export_selected(const QList<qint64>& person_ids, const QStringList& pages,
                                      const QMap<QString, QStringList>& columns_by_page,
                                      const QString& path) const {
  QList<const PageKind*> kinds;
  // Unknown keys and repeats are passed over; if nothing remains, all page kinds are exported.
  for (const QString& key : pages)
    if (const PageKind* k = find_page_kind(key); k && !kinds.contains(k)) kinds << k;
  if (kinds.isEmpty())
    for (const PageKind& k : page_kinds()) kinds << &k;

  QList<PersonDetail> people;
  {
    // Everything is read inside this block, so the database is closed before the workbook is
    // built. Ids without a person are skipped, and the order of `person_ids` is kept.
    Connection c(db_path());
    for (qint64 id : person_ids)
      if (PersonDetail d = detail_where(c, "id = ?", id); d.found) people << std::move(d);
  }

  auto s = [](const QString& v) { return v.toStdString(); };
  const xlsx::Style bold{.bold = true};
  xlsx::Writer book;
  xlsx::SheetWriter& overview = book.add_sheet("人员总览");
  overview.row(
      0, {"姓名", "身份证号", "小组", "手机", "状态", "收录时间", "参保行数", "缴费行数", "全国参保行数"},
      bold);
  std::uint32_t r = 1;
  for (const PersonDetail& d : people) {
    const auto& p = d.person;
    // The three counts appear whichever pages were chosen, since detail_where loads them all.
    overview.row(r++, {s(p["name"]), s(p["id_card"]), s(p["group_name"]), s(p["phone"]), s(p["status"]),
                       s(p["captured_at"]), std::to_string(d.pages["insure"].size()),
                       std::to_string(d.pages["resident_fee"].size()),
                       std::to_string(d.pages["national_insure"].size())});
  }
  for (const PageKind* k : kinds) {
    QList<int> chosen;
    // Columns come out in the order asked for, without unknown names or repeats; an empty choice
    // means all columns.
    for (const QString& col : columns_by_page.value(k->key))
      if (const int j = static_cast<int>(k->columns.indexOf(col)); j >= 0 && !chosen.contains(j)) chosen << j;
    if (chosen.isEmpty())
      for (int j = 0; j < k->columns.size(); ++j) chosen << j;
    // Excel allows at most 31 characters in a sheet name.
    xlsx::SheetWriter& sheet = book.add_sheet(k->label.left(31).toStdString());
    std::vector<std::string> head = {"姓名", "身份证号", "小组"};
    for (int j : chosen) head.push_back(s(k->columns[j]));
    sheet.row(0, head, bold);
    std::uint32_t row = 1;
    for (const PersonDetail& d : people) {
      const auto& p = d.person;
      const QList<StoredRow>& stored = d.pages[k->key];
      if (stored.isEmpty()) {
        // A person without rows on this page still gets one line, so that nobody selected is
        // missing from the sheet.
        sheet.row(row++, {s(p["name"]), s(p["id_card"]), s(p["group_name"])});
        continue;
      }
      for (const StoredRow& sr : stored) {
        std::vector<std::string> line = {s(p["name"]), s(p["id_card"]), s(p["group_name"])};
        for (int j : chosen) line.push_back(s(sr.values.value(j)));
        sheet.row(row++, line);
      }
    }
  }
  const std::string bytes = book.finish();
  // The target is replaced only on commit, so a failed export does not damage a file already at
  // `path`.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes.data(), static_cast<qint64>(bytes.size())) < 0 ||
      !f.commit())
    throw StoreError(("无法写入文件：" + path + "（" + f.errorString() + "）").toStdString());
  return path;
}

}  // namespace tamsu::insurance
