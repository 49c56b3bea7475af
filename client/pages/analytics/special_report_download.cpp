/*
 * Fetches the reports page by page and writes them into one workbook. start() creates the book,
 * then ask() and take() alternate: each answer adds its rows and decides whether the next request
 * is for another page, the next kind or none. One request is open at a time, which keeps sheets
 * and rows in order. Every outcome ends in finish(), which reports once and disposes of the
 * object.
 */
#include "client/pages/analytics/special_report_download.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSaveFile>
#include <string>
#include <vector>

#include "api/util/xlsx_writer.h"

namespace tamsu::client {

namespace {

const xlsx::Style kHeader{.bold = true};

// A value as the service writes it into its workbook: numbers as numbers,
// everything else as text (nothing for null).
void write_value(xlsx::SheetWriter& sheet, std::uint32_t row, std::uint16_t column, const QJsonValue& v) {
  // A missing key reads as undefined and, like an array or object, matches no branch, so its cell
  // stays empty.
  if (v.isDouble()) {
    sheet.number(row, column, v.toDouble());
  } else if (v.isBool()) {
    sheet.text(row, column, v.toBool() ? "True" : "False");
  } else if (v.isString()) {
    sheet.text(row, column, v.toString().toStdString());
  }
}

}  // namespace

SpecialReportDownload::SpecialReportDownload(QStringList kinds, QString file, Done done, QObject* parent)
    : QObject(parent), kinds_(std::move(kinds)), file_(std::move(file)), done_(std::move(done)) {}

SpecialReportDownload::~SpecialReportDownload() = default;

void SpecialReportDownload::start() {
  try {
    book_ = std::make_unique<xlsx::Writer>(xlsx::Rows::InOrder);
  } catch (const std::exception& e) {
    return finish(QString::fromStdString(e.what()));
  }
  ask();
}

void SpecialReportDownload::ask() {
  const Params params = {{"kind", kinds_.at(kind_)},
                         {"page", QString::number(page_)},
                         {"page_size", QString::number(kPageSize)}};
  api().get("/api/reports/special", params, this, [this](const ApiResult& r) { take(r); });
}

void SpecialReportDownload::take(const ApiResult& r) {
  if (!r.ok) return finish(r.error);
  const QJsonObject answer = r.object();
  const QJsonArray items = answer.value("items").toArray();
  try {
    if (page_ == 1) {
      columns_.clear();
      std::vector<std::string> header;
      for (const auto& c : answer.value("columns").toArray()) {
        columns_.append(c.toString());
        header.push_back(c.toString().toStdString());
      }
      // Checked before the width is set, because size() - 1 would wrap around for an empty header.
      if (header.empty()) return finish("报表没有列");
      // The sheet belongs to book_, so this pointer is valid only until finish() resets the book.
      sheet_ = &book_->add_sheet(answer.value("sheet").toString().toStdString());
      sheet_->column_width(0, static_cast<std::uint16_t>(header.size() - 1), 14);
      sheet_->row(0, header, kHeader);
      row_ = 1;
    }
    // row_ runs on across pages: the header is row 0, and after a full first page the second
    // begins at row 1001.
    for (const auto& item : items) {
      const QJsonObject record = item.toObject();
      for (int col = 0; col < columns_.size(); ++col)
        write_value(*sheet_, row_, static_cast<std::uint16_t>(col), record.value(columns_.at(col)));
      ++row_;
    }
  } catch (const std::exception& e) {
    return finish(QString::fromStdString(e.what()));
  }
  const qint64 total = answer.value("total").toInteger();
  // With a total of 2500, pages 1 and 2 reach 1000 and 2000 and ask for more; page 3 reaches 3000
  // and ends the kind. An empty page ends it too, so a total that is too high cannot keep the
  // requests going.
  if (!items.isEmpty() && static_cast<qint64>(page_) * kPageSize < total) {
    ++page_;
    return ask();
  }
  if (++kind_ < kinds_.size()) {
    page_ = 1;
    return ask();
  }
  std::string bytes;
  try {
    bytes = book_->finish();
  } catch (const std::exception& e) {
    return finish(QString::fromStdString(e.what()));
  }
  QSaveFile out(file_);
  const auto size = static_cast<qint64>(bytes.size());
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes.data(), size) != size || !out.commit())
    return finish(out.errorString());
  finish("");
}

// Runs inside the object's own methods, hence deleteLater instead of delete; callers return
// straight after it.
void SpecialReportDownload::finish(const QString& error) {
  book_.reset();
  if (done_) done_(error);
  deleteLater();
}

}  // namespace tamsu::client
