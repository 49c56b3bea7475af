// The windows over the store: one person's captured pages ("医保收录明细",
// also reached from the resident card and the household dossier) and the
// choice of pages and columns for an export.
#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace tamsu::insurance {

class CaptureStore;

// Says why when there is nothing to show; otherwise opens the window modal
// to `parent` (without waiting) and returns it.
QWidget* show_capture_detail(QWidget* parent, const CaptureStore& store, const QString& id_card,
                             const QString& name);

// The export dialog for these store persons; it asks for the file and
// writes it.
QWidget* show_export_dialog(QWidget* parent, const CaptureStore& store, const QList<qint64>& person_ids);

}  // namespace tamsu::insurance
