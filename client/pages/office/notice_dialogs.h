// A notice read in a dialog of its own, and the notice form (new or edit).
#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>

class QDialog;

namespace tamsu::client {

class Workspace;

// Titled the notice's title (else "通知"): author and time, the body read
// only (else "（无正文）") and "关闭". `size` as dialog_shell takes it.
QDialog* show_notice(Workspace& ws, const QJsonObject& notice, const QString& size);

// "发布通知" when `notice` is empty, else "编辑通知" prefilled. Saving sends
// the title, the trimmed body, the pin and whether it is published (a draft
// stays a draft unless unticked), then closes and calls `after`.
QDialog* open_notice_form(Workspace& ws, const QJsonObject& notice, std::function<void()> after);

}  // namespace tamsu::client
