#include "client/lists/compare_import.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringList>
#include <QWidget>

#include "client/core/api.h"
#include "client/core/ui_port.h"

namespace tamsu::client {

namespace {

constexpr const char* kXlsxMime = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

QString count_of(const QJsonObject& o, const char* key) {
  return QString::number(o.value(key).toVariant().toLongLong());
}

// What the comparison found, and the question whether to go on.
QString comparison_text(const QJsonObject& a, const QString& kind) {
  QString label = a.value("label").toString();
  if (label.isEmpty()) label = compare_import_label(kind);
  QStringList lines;
  lines << QStringLiteral("「%1」对比结果").arg(label);
  lines << QStringLiteral("文件 %1 行 / 库中 %2 行").arg(count_of(a, "file_rows"), count_of(a, "db_rows"));
  lines << QStringLiteral("新增 %1 · 变更 %2 · 删除 %3 · 不变 %4")
               .arg(count_of(a, "added"), count_of(a, "changed"), count_of(a, "removed"),
                    count_of(a, "unchanged"));
  const QJsonArray years = a.value("years").toArray();
  if (!years.isEmpty()) {
    QStringList ys;
    for (const auto& y : years) ys << y.toVariant().toString();
    lines << QStringLiteral("涉及年度：") + ys.join(", ");
  }
  lines << "" << a.value("warning").toString() << ""
        << "是否立即清空原数据并导入？";
  return lines.join("\n");
}

QString replacement_text(const QJsonObject& a) {
  QString text =
      QStringLiteral("已删除 %1 条，写入 %2 条").arg(count_of(a, "deleted"), count_of(a, "created"));
  const QJsonArray errors = a.value("errors").toArray();
  if (!errors.isEmpty()) {
    QStringList first;
    for (qsizetype i = 0; i < errors.size() && i < 15; ++i) first << errors.at(i).toString();
    text += "\n\n部分失败：\n" + first.join("\n");
  }
  return text;
}

void download_template(QWidget* parent, const QString& kind) {
  const QString path = ui().save_file_name(
      parent, "保存对比导入模板", QStringLiteral("compare_template_%1.xlsx").arg(kind), "Excel (*.xlsx)");
  if (path.isEmpty()) return;
  api().get_bytes("/api/import/compare-template/" + kind, {}, parent, [parent, path](const ApiResult& r) {
    if (!r.ok) return ui().error(parent, "失败", r.error);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(r.bytes) != r.bytes.size() || !file.commit())
      return ui().error(parent, "失败", file.errorString());
    ui().info(parent, "完成", "模板已保存：\n" + path + "\n填好后再次点「对比导入」并选「否」。");
  });
}

void replace_from(QWidget* parent, const QString& kind, const QString& path, std::function<void()> reload) {
  api().post_file(
      "/api/import/replace/" + kind, path, parent,
      [parent, reload](const ApiResult& r) {
        if (!r.ok) return ui().error(parent, "导入失败", r.error);
        ui().info(parent, "导入完成", replacement_text(r.object()));
        if (reload) reload();
      },
      120000, kXlsxMime);
}

void compare_file(QWidget* parent, const QString& kind, std::function<void()> reload) {
  const QString path = ui().open_file_name(parent, "选择已填好的 Excel", "Excel (*.xlsx)");
  if (path.isEmpty()) return;
  api().post_file(
      "/api/import/compare/" + kind, path, parent,
      [parent, kind, path, reload](const ApiResult& r) {
        if (!r.ok) return ui().error(parent, "对比失败", r.error);
        if (!ui().ask_yes_no(parent, "确认全量替换", comparison_text(r.object(), kind))) return;
        replace_from(parent, kind, path, reload);
      },
      120000, kXlsxMime);
}

}  // namespace

QString compare_import_label(const QString& kind) {
  static const QList<QPair<QString, QString>> labels = {{"houses", "房屋"},
                                                        {"households", "户籍户"},
                                                        {"residents", "居民"},
                                                        {"veterans", "军人"},
                                                        {"party_members", "党员信息"},
                                                        {"disabled_persons", "残疾人"},
                                                        {"dibao_households", "低保户"},
                                                        {"tekun_households", "特困户"},
                                                        {"farm_subsidies", "种田补贴"},
                                                        {"head_onecards", "一卡通"}};
  for (const auto& [k, label] : labels)
    if (k == kind) return label;
  return kind;
}

void compare_import_kind(QWidget* parent, const SignedInUser& user, const QString& kind,
                         std::function<void()> reload) {
  if (!user.can_write()) return ui().warning(parent, "提示", "只读账号无导入权限");
  const QString text = QStringList{QStringLiteral("「%1」对比导入流程：").arg(compare_import_label(kind)),
                                   "1. 是 = 先下载模板",
                                   "2. 否 = 选择已填好的 Excel，先对比再确认替换",
                                   "3. 取消 = 退出",
                                   "",
                                   "确认导入后会删除系统中该类原数据，再写入文件新数据，并记录居民待遇履历。"}
                           .join("\n");
  switch (ui().ask_yes_no_cancel(parent, "对比导入", text)) {
    case UiPort::Answer::yes:
      return download_template(parent, kind);
    case UiPort::Answer::no:
      return compare_file(parent, kind, std::move(reload));
    case UiPort::Answer::cancel:
      return;
  }
}

}  // namespace tamsu::client
