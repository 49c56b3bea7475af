// The data dashboard (数据看板): the registry totals, deaths, the elderly, the
// month's movements, bar charts of special groups, ages, elderly bands,
// gender and dispute statuses, and each grid's visit coverage; nearly every
// number opens the matching list.
#pragma once

#include <QJsonObject>
#include <QString>

#include "client/core/api.h"
#include "client/widgets/page.h"

class QLabel;
class QVBoxLayout;

namespace tamsu::client {

class ClickableFrame;

class DashboardPage : public Page {
  Q_OBJECT
 public:
  DashboardPage(Workspace& ws, QWidget* parent);
  void on_shown() override { load(); }
  void load();

  QString as_of_line() const;
  // A clickable card or bar row by its object name ("card_<block>_<title>",
  // "bar_<label>"); nullptr when the last load showed none.
  ClickableFrame* clickable(const QString& name) const;

 signals:
  void loaded();

 private:
  Workspace& ws_;
  LatestAnswer answers_;
  QLabel* as_of_ = nullptr;
  QVBoxLayout* blocks_ = nullptr;

  void show_answer(const QJsonObject& d);
};

Page* make_dashboard(const PageContext& context);

}  // namespace tamsu::client
