// The report centre (报表中心): the special-group workbooks one click each
// (written here from the service's pages), and the population-structure
// report by year or quarter, by building or grid. Each download asks where
// to save the file.
#pragma once

#include <QDate>

#include "client/core/api.h"
#include "client/widgets/page.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace tamsu::client {

class ReportsPage : public Page {
  Q_OBJECT
 public:
  // `today` gives the initial year and quarter.
  explicit ReportsPage(QWidget* parent = nullptr, QDate today = QDate::currentDate());

  void export_special(const QString& kind, QPushButton* button);
  void export_population();

 signals:
  // A download has ended, saved or not.
  void exported();

 private:
  QComboBox* period_ = nullptr;
  QLineEdit* year_ = nullptr;
  QComboBox* quarter_ = nullptr;
  QComboBox* group_by_ = nullptr;
  QPushButton* population_ = nullptr;

  void download(const QString& path, const Params& params, const QString& default_name, QPushButton* button);
};

Page* make_reports_page(const PageContext& context);

}  // namespace tamsu::client
