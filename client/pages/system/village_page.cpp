/*
 * Shows and edits the village's own record: name, code, office position and introduction. Loading
 * fetches the record, fills the fields through `show_org` and passes it to the workspace. Saving
 * checks the input, sends it, takes the record in the answer the same way and then loads once
 * more. The preview line is built from the record last received, not from what is being typed.
 */
#include "client/pages/system/village_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/widgets/dialog_shell.h"

namespace tamsu::client {

namespace {

// Only a JSON number gives text; null, a missing key or a number sent as a string gives an empty
// field. Ten significant digits are kept, so 112.93881417 shows as 112.9388142, and a later save
// sends that rounded text back.
QString coordinate_text(const QJsonValue& v) {
  return v.isDouble() ? QString::number(v.toDouble(), 'g', 10) : "";
}

QLabel* line(const QString& text, const QString& color, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  l->setStyleSheet(QStringLiteral("color:%1;").arg(C(color)));
  return l;
}

}  // namespace

QString village_preview(const QJsonObject& org) {
  QString title = org.value("display_title").toString().trimmed();
  if (title.isEmpty()) title = "塔穗系统";
  QString out = "预览：" + title;
  const QString code = org.value("village_code").toString().trimmed();
  if (!code.isEmpty()) out += "（编码 " + code + "）";
  const QJsonValue lat = org.value("office_lat"), lng = org.value("office_lng");
  // Both coordinates must be numbers; with only one of them the position is left out of the
  // preview.
  if (lat.isDouble() && lng.isDouble())
    out += " · 村委会 " + coordinate_text(lat) + ", " + coordinate_text(lng);
  return out;
}

VillagePage::VillagePage(Workspace& ws, QWidget* parent) : Page(parent), ws_(ws) {
  setObjectName("village_page");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);
  auto* body = new QWidget(scroll);
  scroll->setWidget(body);
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(24, 16, 24, 16);
  col->setSpacing(6);
  col->setAlignment(Qt::AlignTop);

  col->addWidget(line("本村名称将显示在登录页与左侧栏标题", "ink2", body));
  name_ = add_entry(col, "村名*", "village_name", 520);
  code_ = add_entry(col, "村编码（可空）", "village_code", 520);
  lat_ = add_entry(col, "村委会纬度（可空）", "office_lat", 520);
  lng_ = add_entry(col, "村委会经度（可空）", "office_lng", 520);
  col->addWidget(field_label("村情介绍（显示在工作台；可写本村概况、人口、产业、荣誉等）"));
  intro_ = new QTextEdit(body);
  intro_->setObjectName("village_intro");
  // Pasted text loses its formatting, in line with `show_org` and `save`, which both handle the
  // introduction as plain text.
  intro_->setAcceptRichText(false);
  intro_->setFixedSize(520, 140);
  intro_->setStyleSheet(entry_style());
  col->addWidget(intro_);
  col->addWidget(
      line("也可在「房屋 → 卫星地图」点击位置后，由管理员点「设为村委会」。打开地图将默认定位到村委会。",
           "muted", body));
  preview_ = line("", "accent", body);
  preview_->setObjectName("village_preview");
  col->addWidget(preview_);

  auto* buttons = new QHBoxLayout;
  auto* save = new QPushButton("保存", body);
  // `save` finds the button again by this object name and uses the result without a null check, so
  // the two strings must change together.
  save->setObjectName("village_save");
  save->setStyleSheet(primary_button_style());
  auto* reload = new QPushButton("刷新", body);
  reload->setObjectName("village_reload");
  reload->setStyleSheet(light_button_style());
  buttons->addWidget(save);
  buttons->addWidget(reload);
  buttons->addStretch(1);
  col->addLayout(buttons);
  connect(save, &QPushButton::clicked, this, &VillagePage::save);
  connect(reload, &QPushButton::clicked, this, &VillagePage::load);
}

// Overwrites every field, including text typed but not yet saved. A key missing from `org` empties
// its field.
void VillagePage::show_org(const QJsonObject& org) {
  org_ = org;
  name_->setText(org.value("village_name").toString());
  code_->setText(org.value("village_code").toString());
  lat_->setText(coordinate_text(org.value("office_lat")));
  lng_->setText(coordinate_text(org.value("office_lng")));
  intro_->setPlainText(org.value("village_intro").toString());
  preview_->setText(village_preview(org));
}

void VillagePage::load() {
  api().get("/api/org", {}, this, loads_.newest([this](const ApiResult& r) {
    // On failure the fields and the workspace keep what they had.
    if (!r.ok) return ui().error(this, "错误", r.error);
    show_org(r.object());
    ws_.apply_org(r.object());
  }));
}

void VillagePage::save() {
  const QString name = name_->text().trimmed();
  // A name of blanks counts as empty and stops here, before any request is sent.
  if (name.isEmpty()) return ui().error(this, "失败", "请填写村名");
  QJsonObject body{{"village_name", name},
                   {"village_code", code_->text().trimmed()},
                   {"village_intro", intro_->toPlainText().trimmed()}};
  const QString lat = lat_->text().trimmed(), lng = lng_->text().trimmed();
  // Two blank fields send explicit nulls for the position, instead of leaving the keys out. As
  // soon as one is filled, both have to parse as decimals, or nothing is sent.
  if (lat.isEmpty() && lng.isEmpty()) {
    body.insert("office_lat", QJsonValue());
    body.insert("office_lng", QJsonValue());
  } else {
    const auto la = read_decimal(lat), lo = read_decimal(lng);
    if (!la || !lo) return ui().error(this, "失败", "村委会经纬度格式不正确");
    body.insert("office_lat", *la);
    body.insert("office_lng", *lo);
  }
  auto* save = findChild<QPushButton*>("village_save");
  // Stays disabled until the answer arrives, so a second click cannot send the same change twice.
  // The local `save` hides the method of that name here.
  save->setEnabled(false);
  api().put("/api/org", body, this, [this, save](const ApiResult& r) {
    // Comes before the error check, so that the user can try again after a failure.
    save->setEnabled(true);
    if (!r.ok) return ui().error(this, "失败", r.error);
    QJsonObject org = r.object();
    // "ok" belongs to the answer and not to the village record, so it is taken out before the
    // record is shown and passed on.
    org.remove("ok");
    show_org(org);
    ws_.apply_org(org);
    ui().info(this, "完成", "村名已更新为：" + org.value("village_name").toString());
    load();
  });
}

Page* make_village_page(const PageContext& context) { return new VillagePage(context.ws, context.parent); }

}  // namespace tamsu::client
