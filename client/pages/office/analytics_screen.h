// The analytics screen: the "统计大屏" page with its button, and the
// full-screen window it opens for a meeting-room display: six key figures,
// the age and gender distribution, special archives, six months of visits
// and each grid's visit coverage, refreshed every minute while it is open.
#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "client/core/api.h"
#include "client/widgets/page.h"

class QChartView;
class QLabel;
class QVBoxLayout;

namespace tamsu::client {

class ClickableFrame;

class AnalyticsScreen : public QWidget {
  Q_OBJECT
 public:
  // A window of its own over `owner` (deleted with it, or when closed).
  AnalyticsScreen(Workspace& ws, QWidget* owner);

  // Every minute unless a test asks for another pace.
  void set_refresh_interval(int ms);
  void load();

  QString refresh_text() const;
  // The figure cell of a title ("在世居民", …).
  ClickableFrame* cell(const QString& title) const;
  QChartView* age_chart() const { return age_chart_; }
  QChartView* gender_chart() const { return gender_chart_; }
  QChartView* trend_chart() const { return trend_chart_; }

 signals:
  // A call to the service has just started.
  void load_started();
  // An answer (or a failure) has been shown.
  void loaded();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  Workspace& ws_;
  QTimer refresh_;
  LatestAnswer answers_;
  QLabel* refreshed_ = nullptr;
  QList<QPair<QString, QLabel*>> values_;
  QChartView* age_chart_ = nullptr;
  QChartView* gender_chart_ = nullptr;
  QChartView* trend_chart_ = nullptr;
  QVBoxLayout* specials_ = nullptr;
  QVBoxLayout* grids_ = nullptr;

  QWidget* build_header();
  QWidget* build_cells();
  QWidget* build_panels();
  void show_answer(const QJsonObject& s);
};

// The "统计大屏" page.
class ScreenPage : public Page {
  Q_OBJECT
 public:
  ScreenPage(Workspace& ws, QWidget* parent);
  void on_shown() override;
  // Opens the screen, or brings the open one to the front.
  AnalyticsScreen* open_screen();
  AnalyticsScreen* screen() const { return screen_; }

 private:
  Workspace& ws_;
  QPointer<AnalyticsScreen> screen_;
};

Page* make_screen_page(const PageContext& context);

}  // namespace tamsu::client
