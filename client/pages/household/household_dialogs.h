// The household and life-event operations: the head-change and split
// wizards, the household marks and land area, moves and deaths one at a time
// and in batches, revoking a death, family links, benefits, visits and
// attachments. Lists, resident cards and dossiers open them from here.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>

class QWidget;

namespace tamsu::client {

class Workspace;

// Where a dialog was opened from and what it refreshes after a success.
struct DialogOrigin {
  Workspace& ws;
  QWidget* over = nullptr;        // the window it opens over (the main page when null)
  std::function<void()> after{};  // run after a success (refresh the card or dossier in place)
};

// The wizards take the living members when the opener has them; with none
// they fetch the household's dossier themselves.
void change_head_dialog(const DialogOrigin& from, qint64 household_id, const QJsonArray& living_members = {});
void split_household_dialog(const DialogOrigin& from, qint64 household_id,
                            const QJsonArray& living_members = {});
void edit_household_flags_dialog(const DialogOrigin& from, qint64 household_id, const QJsonObject& household);
void edit_household_land_dialog(const DialogOrigin& from, qint64 household_id, const QJsonObject& household);

void batch_move_dialog(const DialogOrigin& from, const QList<qint64>& resident_ids);
void batch_decease_dialog(const DialogOrigin& from, const QList<qint64>& resident_ids);
void decease_resident_dialog(const DialogOrigin& from, qint64 resident_id, const QString& name);
void revive_resident_dialog(const DialogOrigin& from, qint64 resident_id);
void move_resident_dialog(const DialogOrigin& from);

void family_link_dialog(const DialogOrigin& from, qint64 resident_id, qint64 household_id);
void family_unlink(const DialogOrigin& from, qint64 link_id);
void family_smart_link_dialog(const DialogOrigin& from, qint64 resident_id, qint64 household_id);

// `person`: the resident record the card shows (name and identity number).
void add_benefit_dialog(const DialogOrigin& from, qint64 resident_id, const QJsonObject& person);
// 0 leaves a field empty.
void add_visit_dialog(const DialogOrigin& from, qint64 household_id = 0, qint64 resident_id = 0);
void upload_attachment_dialog(const DialogOrigin& from, const QString& entity_type, qint64 entity_id);
void preview_attachment(const DialogOrigin& from, qint64 attachment_id, const QString& file_name);
void download_attachment(const DialogOrigin& from, qint64 attachment_id, const QString& file_name);

}  // namespace tamsu::client
