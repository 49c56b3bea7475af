// The village page ("村名设置"): the village's name, code, committee office
// position and introduction, with a preview of how the brand reads.
#pragma once

#include <QJsonObject>
#include <QString>

#include "client/core/api.h"
#include "client/widgets/page.h"

class QLabel;
class QLineEdit;
class QTextEdit;

namespace tamsu::client {

// "预览：塔穗村（编码 430102）· 村委会 28.1, 112.9".
QString village_preview(const QJsonObject& org);

class VillagePage : public Page {
  Q_OBJECT
 public:
  VillagePage(Workspace& ws, QWidget* parent = nullptr);
  void on_shown() override { load(); }
  void load();
  void save();

 private:
  Workspace& ws_;
  QJsonObject org_;
  QLineEdit* name_ = nullptr;
  QLineEdit* code_ = nullptr;
  QLineEdit* lat_ = nullptr;
  QLineEdit* lng_ = nullptr;
  QTextEdit* intro_ = nullptr;
  QLabel* preview_ = nullptr;
  LatestAnswer loads_;

  void show_org(const QJsonObject& org);
};

Page* make_village_page(const PageContext& context);

}  // namespace tamsu::client
