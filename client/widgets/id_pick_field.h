// An id field with a picker beside it: "选择…" opens a search over the kind's
// list, the picked record's id fills the entry and what it is shows beside
// it ("0012 户主 张三 · 幸福路1号"). An id typed or pasted by hand is looked
// up and named too, or said to be "未找到". The entry keeps the field's key
// as its name, so a form reads and fills it as any other entry.
#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "client/core/api.h"
#include "client/widgets/dialog_shell.h"
#include "client/widgets/pick_kinds.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tamsu::client {

class RecordTable;

class IdPickField : public QWidget {
  Q_OBJECT
 public:
  IdPickField(const PickKind& kind, const QString& key, QWidget* parent = nullptr);

  const PickKind& kind() const { return kind_; }
  QLineEdit* entry() const { return entry_; }
  QPushButton* choose_button() const { return choose_; }
  // What the line beside the entry says now.
  QString what() const;
  // The id in the entry: 0 when it is empty or not a whole number.
  qint64 id() const;

  // Shows `id` (0 empties the field), named by `record` when it is given,
  // else by asking the service.
  void set_id(qint64 id, const QJsonObject& record = {});
  // What the line says while the entry is empty ("目标户籍户留空 = 迁出本村").
  void set_empty_text(const QString& text);
  void set_read_only(bool read_only);
  // Opens the picker over the field's window.
  void open_picker();

 signals:
  void picked(qint64 id);
  // The line beside the entry changed to what it says of the entry's id.
  void described(const QString& text);

 private:
  PickKind kind_;
  QLineEdit* entry_;
  QPushButton* choose_;
  QLabel* what_;
  QString empty_text_;
  QTimer lookup_timer_;
  LatestAnswer lookups_;
  QHash<qint64, QString> known_;  // what ids looked up or picked are

  void entry_changed();
  void look_up();
  // tone: "muted", "ink" or "danger".
  void say(const QString& text, const char* tone);
};

// A field label, then the id field under it (as add_entry lays out an entry).
IdPickField* add_id_pick(QVBoxLayout* layout, const QString& label, const QString& key, const PickKind& kind);

// The picker: the kind's list searched by the service (or filtered here),
// twenty a page, the newest search's answer shown; a double click or "选定"
// gives the record to `chosen` and closes it.
class IdPicker : public QObject {
  Q_OBJECT
 public:
  IdPicker(QWidget* over, const PickKind& kind, std::function<void(const QJsonObject&)> chosen);

  QDialog* window() const { return shell_.win; }
  // "查询": the search entry's text, from its first page.
  void search();
  // Another page of the search shown.
  void go_to(int page);
  int page() const { return page_; }
  int pages() const;
  int total() const { return total_; }
  // A search was sent whose answer is not in yet.
  bool searching() const { return searching_; }

  static constexpr int kPageSize = 20;

 signals:
  // A search's page is in the table (or its failure is said).
  void shown();

 private:
  PickKind kind_;
  std::function<void(const QJsonObject&)> chosen_;
  DialogShell shell_;
  QLineEdit* search_ = nullptr;
  RecordTable* table_ = nullptr;
  QPushButton* prev_ = nullptr;
  QPushButton* next_ = nullptr;
  QLabel* page_label_ = nullptr;
  QLabel* status_ = nullptr;
  LatestAnswer answers_;
  QJsonArray items_;  // the rows shown
  QJsonArray all_;    // a kind the service answers whole: every record
  bool all_loaded_ = false;
  QString query_;  // the text of the search shown
  int page_ = 1;
  int total_ = 0;
  bool searching_ = false;

  void go_to(int page, const QString& query);
  void show_page(const QJsonArray& items, int total, int page);
  void show_failure(const QString& error);
  void show_local(const QString& query, int page);
  void choose(int row);
};

}  // namespace tamsu::client
