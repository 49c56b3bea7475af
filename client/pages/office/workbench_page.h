// The workbench (工作台), the page every user lands on: the day's slogan, the
// village introduction, the cadre rosters, the key figures as cards whose
// rows open the matching filtered lists, the open to-dos and the latest
// notices.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include "client/core/api.h"
#include "client/pages/office/figure_jumps.h"
#include "client/widgets/page.h"

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace tamsu::client {

class ClickableFrame;

// The introduction card's text for an organisation object.
QString intro_text(const QJsonObject& org);
// A roster cell of members ({name, role_title, duty_desc}); grid members
// without a role are "网格员".
QString roster_text(const QJsonArray& members, bool grid);
// The group leaders' cell ({group, leader}).
QString group_leaders_text(const QJsonArray& leaders);

// One figure of a card: its label, its number and where it leads.
struct WorkbenchFigure {
  QString label;
  qint64 value = 0;
  Jump jump;
};
struct WorkbenchGroup {
  QString title;
  QList<WorkbenchFigure> figures;
};
// The ten cards from the statistics answer, with the workbench's own key
// figures standing in for the four it may lack.
QList<WorkbenchGroup> workbench_groups(const QJsonObject& stats, const QJsonObject& workbench_stats);

class WorkbenchPage : public Page {
  Q_OBJECT
 public:
  WorkbenchPage(Workspace& ws, QWidget* parent);
  void on_shown() override { load(); }
  // The three calls run side by side; the page is rebuilt when all have
  // answered.
  void load();

  QString slogan() const;
  QString intro() const;
  // The clickable row of a figure ("fig_<card>_<label>"); nullptr before a
  // load shows it.
  ClickableFrame* figure(const QString& card, const QString& label) const;

 signals:
  void loaded();

 private:
  Workspace& ws_;
  QJsonObject org_;
  LatestAnswer loads_;

  QLabel* slogan_ = nullptr;
  QLabel* intro_ = nullptr;
  QList<QLabel*> roster_cells_;
  QLabel* as_of_ = nullptr;
  QGridLayout* cards_ = nullptr;
  QLabel* todo_title_ = nullptr;
  QVBoxLayout* todo_lines_ = nullptr;
  QVBoxLayout* notice_lines_ = nullptr;

  QWidget* build_slogan_bar(QWidget* parent);
  QWidget* build_intro(QWidget* parent);
  QWidget* build_roster(QWidget* parent);
  QWidget* build_lists(QWidget* parent);
  void show_answer(const QJsonObject& workbench, const QJsonObject& stats);
  void fill_cards(const QList<WorkbenchGroup>& groups);
  void fill_todos(const QJsonObject& todos);
  void fill_notices(const QJsonArray& notices);
};

Page* make_workbench(const PageContext& context);

}  // namespace tamsu::client
