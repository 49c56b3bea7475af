// A stand-in for the insurance website on 127.0.0.x: the person-synthesis
// query page at the site's path, built like the real site's markup as far as
// the capture scripts rely on it (form items, a read-only type drop-down
// before and inside the identity-number item, an 18-character number box, a
// "查 询" button that appears late, three page tabs, tables in the table
// wrappers with a "（当前）" header and both unit columns). Variants by the
// query `v`: noinput, nobutton, frame (results in a same-origin frame),
// slow (results drawn late and in pieces), selfclick (the page types `id`
// and presses query itself, as a user would), forge (the page tries to post
// capture messages of its own). The page reports what lands in its inputs
// to /report, so tests see what was typed where.
#pragma once

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QTcpServer>

namespace tamsu::testing {

class FakeSite {
 public:
  explicit FakeSite(const QHostAddress& address = QHostAddress("127.0.0.1"));
  QString origin() const;
  // The query page's address, with a variant (and its query values).
  QString page_url(const QString& variant = {}, const QString& extra_query = {}) const;

  // A person's rows, per page ("insure", "fee", "national"), each row the
  // cells in the site's column order.
  void set_person(const QString& id_card, const QJsonObject& pages) { people_[id_card] = pages; }
  // What anyone else's query shows (nothing by default).
  QJsonObject anyone_else;
  // Normal: one normal insurance row, two fee rows, one national row.
  // Suspended: every insurance row suspended, one fee row. Mixed: a normal
  // and a suspended row on both insurance pages.
  static QJsonObject normal_person();
  static QJsonObject suspended_person();
  static QJsonObject mixed_person();

  // What the page reported: field ("idcard", "certtype", "forged") and value.
  QList<QPair<QString, QString>> reports;
  QStringList values_of(const QString& field) const;
  int requests = 0;

 private:
  void answer(class QTcpSocket* s, const QByteArray& request);
  QTcpServer server_;
  QMap<QString, QJsonObject> people_;
};

}  // namespace tamsu::testing
