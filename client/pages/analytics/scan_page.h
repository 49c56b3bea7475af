// A page that runs one analysis on demand (a scan button), sums it up in a
// line and lists what it found; a double click opens what a row is about.
// The results stay until the next scan.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <functional>

#include "client/core/api.h"
#include "client/widgets/page.h"

class QLabel;
class QPushButton;

namespace tamsu::client {

struct ListDef;
class ListModel;
class ListTable;
class Workspace;

struct ScanDef {
  QString button;       // the scan button's text
  QString idle;         // the summary before the first scan
  QString route;        // GET, no query
  QString items_key;    // the answer's list of findings
  const ListDef* list;  // the table's columns
  std::function<QString(const QJsonObject& answer)> summary;
  // A double click on a finding.
  std::function<void(Workspace& ws, const QJsonObject& item)> open;
};

class ScanPage : public Page {
  Q_OBJECT
 public:
  ScanPage(Workspace& ws, ScanDef def, QWidget* parent = nullptr);

  void scan();
  // The findings of the last scan, in table order.
  QJsonArray findings() const { return findings_; }
  QString summary() const;
  ListTable* table() const { return table_; }
  ListModel* model() const { return model_; }

 signals:
  void scanned();

 private:
  Workspace& ws_;
  const ScanDef def_;
  QPushButton* button_ = nullptr;
  QLabel* summary_ = nullptr;
  ListModel* model_ = nullptr;
  ListTable* table_ = nullptr;
  QJsonArray findings_;
  LatestAnswer answers_;

  void open_row(const QModelIndex& index);
};

}  // namespace tamsu::client
