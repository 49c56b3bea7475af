#include "client/pages/household/building_tree_page.h"

#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "client/core/api.h"
#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"

namespace tamsu::client {

namespace {

constexpr int kHouseholdRole = Qt::UserRole;

bool bare(const QString& s) {
  if (s.isEmpty()) return false;
  for (const QChar c : s)
    if (!(c.unicode() < 128 && c.isLetterOrNumber())) return false;
  return true;
}

QString text_of(const QJsonObject& o, const char* key) { return o.value(key).toVariant().toString(); }

class BuildingTreePage final : public Page {
 public:
  BuildingTreePage(Workspace& ws, QWidget* parent) : Page(parent), ws_(ws) {
    setObjectName("building_tree");
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 14, 16, 14);
    root->setSpacing(10);
    auto* bar = new QHBoxLayout;
    auto* refresh = new QPushButton("刷新", this);
    refresh->setObjectName("refresh");
    refresh->setStyleSheet(primary_button_style());
    refresh->setCursor(Qt::PointingHandCursor);
    connect(refresh, &QPushButton::clicked, this, [this] { load(); });
    auto* hint = new QLabel("双击户籍户节点打开一户一档", this);
    hint->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
    bar->addWidget(refresh);
    bar->addWidget(hint);
    bar->addStretch(1);
    root->addLayout(bar);

    tree_ = new QTreeWidget(this);
    tree_->setObjectName("tree");
    tree_->setColumnCount(2);
    tree_->setHeaderLabels({"楼栋 / 单元 / 室号", "户籍户"});
    tree_->setColumnWidth(0, 280);
    tree_->header()->setStretchLastSection(true);
    tree_->setStyleSheet(table_style());
    tree_->setFont(font_ui(10));
    tree_->setUniformRowHeights(true);
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { fill_unit(item); });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
      const qint64 id = item->data(0, kHouseholdRole).toLongLong();
      if (id > 0) ws_.open_household_dossier(id);
    });
    root->addWidget(tree_, 1);
  }

  void on_shown() override { load(); }

 private:
  Workspace& ws_;
  QTreeWidget* tree_ = nullptr;
  LatestAnswer answers_;
  // The rooms of the units not opened yet: a township has tens of thousands
  // of houses, and nobody opens every unit.
  QHash<QTreeWidgetItem*, QJsonArray> unfilled_;

  void load() {
    api().get("/api/buildings/tree", {}, this, answers_.newest([this](const ApiResult& r) {
      if (!r.ok) return ui().error(this, "错误", r.error);
      show_tree(r.object().value("items").toArray());
    }));
  }

  void show_tree(const QJsonArray& buildings) {
    unfilled_.clear();
    tree_->clear();
    QList<QTreeWidgetItem*> tops;
    for (const auto& b : buildings) {
      const QJsonObject building = b.toObject();
      auto* top = new QTreeWidgetItem({tree_label(text_of(building, "building"), "栋"), QString()});
      for (const auto& u : building.value("units").toArray()) {
        const QJsonObject unit = u.toObject();
        auto* node = new QTreeWidgetItem(top, {tree_label(text_of(unit, "unit"), "单元"), QString()});
        node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        unfilled_.insert(node, unit.value("rooms").toArray());
      }
      tops.append(top);
    }
    tree_->addTopLevelItems(tops);
    for (auto* top : tops) top->setExpanded(true);
  }

  void fill_unit(QTreeWidgetItem* unit) {
    const auto it = unfilled_.find(unit);
    if (it == unfilled_.end()) return;
    const QJsonArray rooms = it.value();
    unfilled_.erase(it);
    QList<QTreeWidgetItem*> items;
    for (const auto& r : rooms) {
      const QJsonObject room = r.toObject();
      const QString number = text_of(room, "room_no");
      auto* item =
          new QTreeWidgetItem({"室 " + (number.isEmpty() ? text_of(room, "house_id") : number), QString()});
      QStringList listed;
      for (const auto& h : room.value("households").toArray()) {
        const QJsonObject hh = h.toObject();
        const qint64 id = id_of(hh);
        const QString head = text_of(hh, "head_name");
        listed << QStringLiteral("#%1 %2 %3").arg(id).arg(text_of(hh, "household_no"), head);
        auto* leaf = new QTreeWidgetItem(
            item, {QStringLiteral("户 #%1 %2").arg(id).arg(head), text_of(hh, "household_no")});
        leaf->setData(0, kHouseholdRole, id);
        // A room opens its first household.
        if (item->data(0, kHouseholdRole).isNull()) item->setData(0, kHouseholdRole, id);
      }
      item->setText(1, listed.isEmpty() ? QStringLiteral("空置") : listed.join("；"));
      items.append(item);
    }
    unit->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    unit->addChildren(items);
  }
};

}  // namespace

QString tree_label(const QString& name, const QString& suffix) { return bare(name) ? name + suffix : name; }

Page* make_building_tree(const PageContext& context) {
  return new BuildingTreePage(context.ws, context.parent);
}

}  // namespace tamsu::client
