// The Party page (党建): the branches on the left; on the right the roster of
// the chosen branch for one membership state (正式党员, 预备党员,
// 入党积极分子), or the excellent-member awards; the summary line above.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include "client/core/api.h"
#include "client/widgets/page.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace tamsu::client {

class ListModel;
class ListTable;
class Workspace;

class PartyPage : public Page {
  Q_OBJECT
 public:
  enum class View { full, probation, activist, awards };

  PartyPage(Workspace& ws, QWidget* parent = nullptr);

  // Every visit reloads the summary and the branches, then the current view.
  void on_shown() override;
  // A figure's jump: `party_status` chooses the roster, `party_branch_id`
  // the branch.
  void apply_jump(const JumpFilters& filters) override;

  // Shows a view and loads what it shows (and the summary).
  void set_view(View view);
  View view() const { return view_; }
  // The roster's state; that of the last roster view on the awards view.
  QString status() const { return status_; }

  void load_summary();
  // Reloads the branches, keeping the chosen one while it is listed (else
  // the first), then the roster of a roster view.
  void load_branches();
  void load_roster();
  void load_awards();

  qint64 selected_branch() const { return branch_id_; }
  QString selected_branch_name() const { return branch_name_; }
  void select_branch(qint64 branch_id);

  QLabel* summary() const { return summary_; }
  QLabel* roster_title() const { return roster_title_; }
  QPushButton* add_button() const { return add_; }
  ListTable* branches_table() const { return branches_table_; }
  ListTable* roster_table() const { return roster_table_; }
  ListTable* awards_table() const { return awards_table_; }
  ListModel* branches_model() const { return branches_model_; }
  ListModel* roster_model() const { return roster_model_; }
  ListModel* awards_model() const { return awards_model_; }
  QJsonArray roster_items() const { return members_; }

 signals:
  void summary_loaded();
  void branches_loaded();
  void roster_loaded();
  void awards_loaded();

 private:
  Workspace& ws_;
  View view_ = View::full;
  QString status_ = "正式党员";
  qint64 branch_id_ = 0;
  QString branch_name_;
  QJsonArray branches_;
  QJsonArray members_;
  QJsonArray awards_;
  bool filling_branches_ = false;

  QLabel* summary_ = nullptr;
  QPushButton* add_ = nullptr;
  QList<QPushButton*> switches_;
  QLineEdit* branch_search_ = nullptr;
  ListTable* branches_table_ = nullptr;
  ListModel* branches_model_ = nullptr;
  QStackedWidget* panels_ = nullptr;
  QLabel* roster_title_ = nullptr;
  QLineEdit* roster_search_ = nullptr;
  ListTable* roster_table_ = nullptr;
  ListModel* roster_model_ = nullptr;
  QLineEdit* award_search_ = nullptr;
  QLineEdit* award_year_ = nullptr;
  ListTable* awards_table_ = nullptr;
  ListModel* awards_model_ = nullptr;

  LatestAnswer summary_answers_;
  LatestAnswer branch_answers_;
  LatestAnswer roster_answers_;
  LatestAnswer award_answers_;

  QWidget* build_branch_column();
  QWidget* build_roster_panel();
  QWidget* build_awards_panel();
  void show_branches(const QJsonArray& items);
  void branch_row_chosen();
  void set_roster_title(int count);

  // What the buttons do.
  void add_member();
  QJsonObject selected_member() const;
  QJsonObject selected_award() const;
  QJsonObject branch_record(qint64 id) const;
  void edit_branch(bool create);
  void delete_branch();
  void edit_member();
  void delete_member();
  void convert_member();
  void add_award(bool from_member);
  void delete_award();
  // After a change of members: the counts, the roster and the summary.
  void members_changed();
};

Page* make_party_page(const PageContext& context);

}  // namespace tamsu::client
