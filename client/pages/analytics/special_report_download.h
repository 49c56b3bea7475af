// The special-group workbook, written here from the service's pages: each
// archive's report is asked for a thousand records at a time and written
// into its sheet as the pages come, so that a county's archives are never
// one answer of megabytes. The workbook is the service's: one sheet per
// archive, its columns in the header row, numbers as numbers.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "client/core/api.h"

namespace tamsu::xlsx {
class Writer;
class SheetWriter;
}  // namespace tamsu::xlsx

namespace tamsu::client {

class SpecialReportDownload : public QObject {
  Q_OBJECT
 public:
  // `done(error)`: "" once `file` is written, else what went wrong.
  using Done = std::function<void(const QString& error)>;
  SpecialReportDownload(QStringList kinds, QString file, Done done, QObject* parent);
  ~SpecialReportDownload() override;

  void start();

  static constexpr int kPageSize = 1000;

 private:
  void ask();
  void take(const ApiResult& r);
  void finish(const QString& error);

  QStringList kinds_;
  QString file_;
  Done done_;
  std::unique_ptr<xlsx::Writer> book_;
  xlsx::SheetWriter* sheet_ = nullptr;
  QStringList columns_;
  int kind_ = 0;
  int page_ = 1;
  std::uint32_t row_ = 0;
};

}  // namespace tamsu::client
