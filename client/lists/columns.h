// The columns of the list tabs: the usual heading and width of every field,
// and what a column declares (heading, width, how a cell reads).
#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

#include "client/core/labels.h"

namespace tamsu::client {

// (field, label) pairs, in the order they are shown.
using Labels = QList<QPair<QString, QString>>;

struct Column {
  QString field;
  QString heading;        // over the list's column
  QString print_heading;  // over the printout's column
  int width = 100;        // in pixels, before the stretching columns widen
  bool stretch = false;   // shares the width the others leave over
  // The text of a cell; the field's value when there is none.
  std::function<QString(const QJsonObject& item)> text;
};

// The columns of `fields` with their usual headings and widths. A field in
// `labels` is headed by its label in the list; printouts keep the usual
// heading.
QList<Column> columns(const QStringList& fields, const Labels& labels = {});

// One column of its own heading (in lists and printouts) and width.
Column column(const QString& field, const QString& heading, int width,
              std::function<QString(const QJsonObject& item)> text = {});

// The text of a list or printout cell: empty for a missing, null, empty or
// zero value, unless the column reads its cells itself.
QString cell_text(const Column& column, const QJsonObject& item);
// The text of a JSON value in a cell (as above).
QString value_cell_text(const QJsonValue& v);

}  // namespace tamsu::client
