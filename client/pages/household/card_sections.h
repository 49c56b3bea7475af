// What resident cards and dossiers share: their window (sized to the main
// page, "加载中…" until the data arrive, the error when they fail), the
// action row at its foot, and the three equal columns of visits,
// attachments and changes under the person cards.
#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>

#include "client/pages/household/person_card.h"
#include "client/widgets/dialog_shell.h"

class QLabel;
class QPushButton;
class QWidget;

namespace tamsu::client {

class OverflowBar;
class Workspace;

struct CardWindow {
  DialogShell shell;
  QLabel* status = nullptr;  // "加载中…", named `status_name`
  QString status_name;
};

// A modal window of 92 % × 90 % of the main page with the card styles; the
// caller shows it.
CardWindow card_window(Workspace& ws, const QString& title, const QString& status_name);
// The fetch failed: its text in the body and the error box "错误" over it.
void show_load_failure(const CardWindow& w, const QString& error);
// The data are in: the window's title and heading, and no more status line.
void start_filling(CardWindow& w, const QString& title);
// The window is filled afresh in place: what its body showed goes, and it
// says "加载中…" until the new data arrive.
void restart_loading(CardWindow& w);

// A grid of person cards at the foot of the window's body; `completed`
// runs once every card is made and placed.
PersonGrid* add_person_grid(CardWindow& w, QList<PersonGrid::Entry> people, const CardHost& host,
                            std::function<void()> completed);

// The buttons at the foot of a card window, replacing any row before them;
// those the window is too narrow for are under "更多" (a higher `keep`
// stays in the row longer).
class ActionRow {
 public:
  ActionRow(QWidget* footer, const QString& name);
  QPushButton* add(const QString& text, const QString& name, const QString& style, int keep = 0);
  // The stretch and "关闭" on the right.
  void finish(QWidget* win, const QString& close_name);

 private:
  OverflowBar* row_;
};

struct RecordLimits {
  int visits = 10;
  int attachments = 10;  // < 0: every one
  int changes = 12;
  bool change_details = false;  // each change followed by its detail
};

// Offered under each attachment when given: "预览" (preview true) and "下载".
using AttachmentAction = std::function<void(qint64 id, const QString& file_name, bool preview)>;

// "走访帮扶（n）", "附件（n）" and "变更历史（n）" side by side from the
// dossier's lists (n the whole count, the first few shown).
QWidget* record_columns(QWidget* parent, const QJsonObject& dossier, const RecordLimits& limits,
                        const AttachmentAction& on_attachment);

}  // namespace tamsu::client
