// The documents page's dialogs: choosing the resident a document is about,
// the village's own templates (by hand or from a workbook), and checking a
// printed certificate's code.
#pragma once

#include <QJsonObject>
#include <functional>

class QWidget;

namespace tamsu::client {

class Workspace;

// "从户籍选择当事人": search the registry, pick one resident; `apply` gets the
// full resident record (or the search row when it cannot be fetched).
void pick_docs_resident(Workspace& ws, std::function<void(const QJsonObject& resident)> apply);

// "自制文书模板" (an empty `tpl`) or "编辑文书模板"; `after` runs once the
// service took it.
void open_doc_template_form(Workspace& ws, const QJsonObject& tpl, std::function<void()> after);

// "从表格创建模板" for the workbook at `path`; `after` runs once it is made.
void open_excel_template_form(Workspace& ws, const QString& path, std::function<void()> after);

// "核验文书": a document's number and its code, checked by the service.
void open_verify_dialog(Workspace& ws);

}  // namespace tamsu::client
