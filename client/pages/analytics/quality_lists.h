// The two data-quality pages: the duplicate finder (智能查重) and the data
// check-up (数据质检), each a scan on demand whose findings open the record
// they are about.
#pragma once

#include <QString>

#include "client/lists/list_def.h"
#include "client/widgets/page.h"

namespace tamsu::client {

const ListDef& duplicate_groups_list();
const ListDef& checkup_issues_list();

// The label of a group or issue type; the type itself when it has none.
QString duplicate_type_label(const QString& type);
QString checkup_type_label(const QString& type);

// Shows the page of `go_to` and opens the record there: a household's
// dossier, a resident's card; other pages are just shown.
void open_quality_record(Workspace& ws, const QString& go_to, qint64 ref_id);

Page* make_duplicates_page(const PageContext& context);
Page* make_checkup_page(const PageContext& context);

}  // namespace tamsu::client
