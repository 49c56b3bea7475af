// What the household and life-event dialogs share: the frame over the
// window they were opened from, the members of a household, sending the
// dialog's one request with its button held, and the steps after a success.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "client/core/api.h"
#include "client/pages/household/household_dialogs.h"
#include "client/widgets/dialog_shell.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tamsu::client {

// The ideographic space the dialogs set between parts of a line.
inline constexpr char16_t kWideSpace = u'\u3000';
// The colour of the lines that say why a dialog cannot go on.
inline constexpr const char* kRefusalColor = "#8B3A3A";

// Where the boxes of an operation go: over its window, else the main page.
QWidget* over_of(const DialogOrigin& from);

// The dialog frame of `from`: modal, over the window the operation was
// opened from, deleted when closed. Shown by the caller.
DialogShell origin_dialog(const DialogOrigin& from, const QString& title, const QString& size);

// A wrapped line of the body; `color` is a "#RRGGBB" text or a palette key
// (ink2 when empty).
QLabel* body_note(const QString& text, const QString& color = {}, int point_size = 12);

// A check box of the body named `key`, in line with the entries.
QCheckBox* add_check(QVBoxLayout* layout, const QString& text, const QString& key, bool checked = true);

// What an entry sends: null when it is empty; for numbers nothing when the
// text is not one.
std::optional<QJsonValue> whole_or_null(const QLineEdit* entry);
std::optional<QJsonValue> decimal_or_null(const QLineEdit* entry);
QJsonValue text_or_null(const QLineEdit* entry);

// Today as "YYYY-MM-DD".
QString today_text();

// A member of a household is living when its status is "在世" or empty.
QJsonArray living_members(const QJsonArray& members);
// "#12 张三（户主）", "-" for an empty relation.
QString member_label(const QJsonObject& member);
// The member a wizard starts on: the first not recorded as head, else the first.
int default_new_head(const QJsonArray& members);
// Sends a request function its context and where the answer goes.
using Send = std::function<void(QObject* context, ApiCallback done)>;

// Fetches what a dialog shows while its body says `loading`; a failed fetch
// says "错误" and closes the dialog.
void load_then(const DialogShell& shell, const QString& loading, const Send& fetch,
               std::function<void(const QJsonObject& answer)> ready);
// The living members: `given` when the opener had them, else those of the
// household's dossier, fetched while the body says "加载成员…".
void with_living_members(const DialogShell& shell, qint64 household_id, const QJsonArray& given,
                         std::function<void(const QJsonArray& living)> ready);

// "成功 3，失败 1" of a batch answer, then "#id error" for its first 8 errors.
QString batch_counts(const QJsonObject& answer);
QStringList batch_errors(const QJsonObject& answer);

// Sends the request of `button`'s dialog: the button stays disabled while it
// runs; a refusal says "失败" over the dialog and gives the button back.
void send_from(QPushButton* button, Send send, std::function<void(const ApiResult& ok)> done);

// After a success: the dialog closes, "完成" says `message` (nothing when
// empty), the list tabs of `lists` reload and the opener's `after` runs.
void finish(const DialogOrigin& from, QWidget* dialog, const QString& message, const QStringList& lists);

}  // namespace tamsu::client
