// The documents page (文书): issuing certificates from templates, drafting
// free documents, the documents issued so far, the village's own templates,
// and the seal; any document prints as an A4 page in the system's browser.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include "client/core/api.h"
#include "client/widgets/page.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tamsu::client {

class RecordTable;

class DocsPage : public Page {
  Q_OBJECT
 public:
  enum class Mode { issue, compose, list, templates };

  DocsPage(Workspace& ws, QWidget* parent);
  void on_shown() override;

  Mode mode() const { return mode_; }
  void set_mode(Mode mode);
  void load_templates();
  void load_list();
  void refresh_seal();

  // The page state the tests and the benchmark read.
  const QJsonArray& templates() const { return templates_; }
  const QJsonArray& documents() const { return documents_; }
  QString current_template_key() const { return current_key_; }
  qint64 linked_resident_id() const { return linked_id_; }
  qint64 editing_id() const { return editing_id_; }
  QWidget* field_widget(const QString& key) const { return field_widgets_.value(key); }
  QString seal_text() const;
  QString link_text() const;

  // Applies a picked resident as "从户籍选择" does.
  void apply_resident(const QJsonObject& resident);
  // Prints the document of `id` (fetched afresh).
  void print_document(qint64 id);
  // Opens the document of `id` for editing, as "编辑" does.
  void edit_document(qint64 id);

 signals:
  void templates_loaded();
  void list_loaded();
  void seal_loaded();
  void saved(qint64 id);
  void printed(const QString& path);

 private:
  Workspace& ws_;
  Mode mode_ = Mode::issue;
  QJsonArray templates_;
  QJsonArray documents_;
  QString current_key_ = "reside";
  qint64 linked_id_ = 0;
  QString linked_name_;
  qint64 editing_id_ = 0;
  QString editing_no_;  // the edited document's number, kept when it is saved
  QString form_key_;    // the template the issue form was built for
  // The edited certificate's values, shown once its template's form is built.
  QJsonObject pending_fields_;
  QString pending_date_;
  QMap<QString, QWidget*> field_widgets_;

  QButtonGroup* modes_ = nullptr;
  QStackedWidget* panels_ = nullptr;
  QCheckBox* print_seal_ = nullptr;
  QLabel* seal_state_ = nullptr;

  // issue
  QComboBox* template_choice_ = nullptr;
  QLabel* link_label_ = nullptr;
  QVBoxLayout* form_column_ = nullptr;
  // compose
  QLineEdit* compose_title_ = nullptr;
  QLineEdit* compose_party_ = nullptr;
  QLineEdit* compose_id_card_ = nullptr;
  QLineEdit* compose_date_ = nullptr;
  QPlainTextEdit* compose_body_ = nullptr;
  // list
  QLineEdit* list_search_ = nullptr;
  QComboBox* list_status_ = nullptr;
  QComboBox* list_kind_ = nullptr;
  RecordTable* list_table_ = nullptr;
  // templates
  RecordTable* template_table_ = nullptr;

  LatestAnswer template_answers_;
  LatestAnswer list_answers_;
  LatestAnswer seal_answers_;
  bool sending_ = false;

  QWidget* build_top_bar();
  QWidget* build_issue_panel();
  QWidget* build_compose_panel();
  QWidget* build_list_panel();
  QWidget* build_templates_panel();

  void show_templates(const QJsonArray& items);
  QJsonObject template_of(const QString& key) const;
  void build_issue_form();
  void fill_template_table();
  void set_link(qint64 id, const QString& name);
  void clear_edit_state();

  void issue(bool draft);
  void save_composed(bool draft);
  void after_save(const ApiResult& r, bool draft, const QString& done_text);

  qint64 selected_document() const;
  QJsonObject selected_template() const;
  void edit_selected_template();
  void delete_selected_template();
  void create_template_from_excel();
  void delete_selected_document();
  void upload_seal();
  void open_for_edit(const QJsonObject& doc);
};

Page* make_docs_page(const PageContext& context);

}  // namespace tamsu::client
