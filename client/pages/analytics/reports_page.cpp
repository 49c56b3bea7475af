/*
 * Builds the report page and runs its two kinds of export. A button of the special row leads to
 * export_special, which hands a list of kinds and a file name to a SpecialReportDownload job. The
 * population button leads to export_population, which turns the form into query parameters, and on
 * to download, which fetches one finished workbook and saves it. Both paths ask for the file
 * before any request, so a cancelled dialog leaves nothing running, and both keep the clicked
 * button disabled until the result is in.
 */
#include "client/pages/analytics/reports_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/pages/analytics/special_report_download.h"
#include "client/widgets/dialog_shell.h"

namespace tamsu::client {

namespace {

// The special reports, in the order of their buttons: label, kind.
const QList<QPair<QString, QString>> kSpecialReports = {
    {"全部专项", "all"},
    {"军人", "veterans"},
    {"党建", "party_members"},
    {"低保户", "dibao_households"},
    {"特困户", "tekun_households"},
    {"残疾人", "disabled_persons"},
};

QLabel* heading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(font_ui(14, true));
  label->setStyleSheet(QStringLiteral("color:%1;").arg(C("ink")));
  return label;
}

QPushButton* report_button(const QString& text, const QString& name, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setStyleSheet(light_button_style());
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

QComboBox* choice(const QStringList& values, const QString& name, QWidget* parent) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->addItems(values);
  c->setStyleSheet(entry_style());
  return c;
}

}  // namespace

ReportsPage::ReportsPage(QWidget* parent, QDate today) : Page(parent) {
  setObjectName("reports_page");
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 14, 16, 14);
  root->setSpacing(12);

  root->addWidget(heading("专项报表一键导出", this));
  auto* specials = new QHBoxLayout;
  specials->setSpacing(8);
  // The init-capture gives each handler its own copy of the kind, because the loop's names end
  // with the iteration while the handler lives as long as the button.
  for (const auto& [label, kind] : kSpecialReports) {
    QPushButton* b = report_button(label, "special_" + kind, this);
    connect(b, &QPushButton::clicked, this, [this, kind = kind, b] { export_special(kind, b); });
    specials->addWidget(b);
  }
  specials->addStretch(1);
  root->addLayout(specials);

  root->addSpacing(12);
  root->addWidget(heading("人口结构季报 / 年报", this));
  auto* form = new QHBoxLayout;
  form->setSpacing(8);
  period_ = choice({"年报", "季报"}, "period", this);
  year_ = new QLineEdit(QString::number(today.year()), this);
  year_->setObjectName("year");
  year_->setFixedWidth(80);
  year_->setStyleSheet(entry_style());
  quarter_ = choice({"1", "2", "3", "4"}, "quarter", this);
  // The choice counts from 0: March gives (3 - 1) / 3 = 0, shown as "1", and November gives (11 -
  // 1) / 3 = 3, shown as "4".
  quarter_->setCurrentIndex((today.month() - 1) / 3);
  group_by_ = choice({"按楼栋", "按网格"}, "group_by", this);
  const QList<QPair<QString, QWidget*>> fields = {
      {"周期", period_}, {"年份", year_}, {"季度", quarter_}, {"分组", group_by_}};
  for (const auto& [text, field] : fields) {
    auto* label = new QLabel(text, this);
    label->setStyleSheet(QStringLiteral("color:%1;").arg(C("ink2")));
    form->addWidget(label);
    form->addWidget(field);
  }
  population_ = report_button("导出人口结构表", "population", this);
  // Replaces the light style that report_button has just set.
  population_->setStyleSheet(primary_button_style());
  connect(population_, &QPushButton::clicked, this, &ReportsPage::export_population);
  form->addWidget(population_);
  form->addStretch(1);
  root->addLayout(form);

  auto* note = new QLabel(
      "季报按季度末日统计年龄；年报按当年年底（当年未结束则按今天）。仅含在世且未删除居民。", this);
  note->setObjectName("note");
  note->setWordWrap(true);
  note->setFont(font_ui(11));
  note->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
  root->addWidget(note);
  root->addStretch(1);
}

// The special-group workbook is written here from the service's pages
// (special_report_download.h): all reports are the five archives' in the
// order of their buttons.
void ReportsPage::export_special(const QString& kind, QPushButton* button) {
  // The kind goes into the suggested name, so "veterans" offers special_veterans.xlsx.
  const QString file = ui().save_file_name(this, "保存报表", "special_" + kind + ".xlsx", "Excel (*.xlsx)");
  if (file.isEmpty()) return;
  // "all" stands for every other kind of the table and is not passed on itself; a single kind
  // yields a list of one. The kind must be in kSpecialReports, since the job reads the first entry
  // of this list as soon as it starts.
  QStringList kinds;
  for (const auto& [label, each] : kSpecialReports)
    if (each != "all" && (kind == "all" || kind == each)) kinds.append(each);
  button->setEnabled(false);
  // The button comes from the caller and may be destroyed while the job runs; the QPointer then
  // turns null and re-enabling is skipped.
  QPointer<QPushButton> b(button);
  // The job is a child of the page and deletes itself after its callback. If the page goes first,
  // the job goes with it, so the callback does not outlive the page it captures.
  auto* job = new SpecialReportDownload(
      kinds, file,
      [this, file, b](const QString& error) {
        if (b) b->setEnabled(true);
        if (!error.isEmpty()) {
          ui().error(this, "导出失败", error);
        } else {
          ui().info(this, "完成", "已导出\n" + file);
        }
        emit exported();
      },
      this);
  job->start();
}

void ReportsPage::export_population() {
  // Nothing is asked or sent until the text reads as a whole number from 1 to 9999.
  const auto year = read_whole(year_->text());
  if (!year || *year < 1 || *year > 9999) return ui().warning(this, "提示", "年份无效");
  // The choices are compared by their shown text, so a changed label must be changed here and in
  // the constructor together. The quarter is sent for a yearly report too.
  const bool quarterly = period_->currentText() == "季报";
  const Params params = {{"period", quarterly ? "quarter" : "year"},
                         {"year", QString::number(*year)},
                         {"quarter", quarter_->currentText()},
                         {"group_by", group_by_->currentText() == "按网格" ? "grid" : "building"}};
  download("/api/reports/population", params, "population_" + QString::number(*year) + ".xlsx", population_);
}

void ReportsPage::download(const QString& path, const Params& params, const QString& default_name,
                           QPushButton* button) {
  const QString file = ui().save_file_name(this, "保存报表", default_name, "Excel (*.xlsx)");
  if (file.isEmpty()) return;
  button->setEnabled(false);
  QPointer<QPushButton> b(button);
  api().get_bytes(path, params, this, [this, file, b](const ApiResult& r) {
    if (b) b->setEnabled(true);
    if (!r.ok) {
      ui().error(this, "导出失败", r.error);
    } else {
      // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
      // or short write leaves an existing report as it was. The chain stops at the first step that
      // fails, and errorString tells about that step.
      QSaveFile out(file);
      if (!out.open(QIODevice::WriteOnly) || out.write(r.bytes) != r.bytes.size() || !out.commit())
        ui().error(this, "导出失败", out.errorString());
      else
        ui().info(this, "完成", "已导出\n" + file);
    }
    // Reached after success and failure alike, once the message has been given; a cancelled file
    // dialog returns earlier and emits nothing.
    emit exported();
  });
}

Page* make_reports_page(const PageContext& context) { return new ReportsPage(context.parent); }

}  // namespace tamsu::client
