// The service's modules, in the order they are assembled: each declares its
// schema steps, its catalogue entries and its routes. A new feature area is
// its own folder plus one line here.
#include "api/accounts/accounts.h"
#include "api/accounts/login.h"
#include "api/accounts/op_logs.h"
#include "api/assistant/head_onecards.h"
#include "api/assistant/party.h"
#include "api/assistant/farm_import.h"
#include "api/assistant/farm_reports.h"
#include "api/assistant/farm_subsidies.h"
#include "api/assistant/doc_templates.h"
#include "api/assistant/documents.h"
#include "api/assistant/seal.h"
#include "api/assistant/team_rosters.h"
#include "api/assistant/cash_book.h"
#include "api/assistant/finance_pin.h"
#include "api/assistant/head_onecards.h"
#include "api/assistant/reimbursements.h"
#include "api/assistant/team_rosters.h"
#include "api/household_ops/analytics_screen.h"
#include "api/household_ops/benefits.h"
#include "api/household_ops/checkup.h"
#include "api/household_ops/compare_import.h"
#include "api/household_ops/dashboard.h"
#include "api/household_ops/disputes.h"
#include "api/household_ops/duplicates.h"
#include "api/household_ops/family_links.h"
#include "api/household_ops/grids.h"
#include "api/household_ops/head_change.h"
#include "api/household_ops/household_marks.h"
#include "api/household_ops/household_split.h"
#include "api/household_ops/notices.h"
#include "api/household_ops/population_reports.h"
#include "api/household_ops/recycle_bin.h"
#include "api/household_ops/workbench.h"
#include "api/registry/archives.h"
#include "api/registry/attachments.h"
#include "api/registry/batch_life_events.h"
#include "api/registry/building_tree.h"
#include "api/registry/change_logs.h"
#include "api/registry/households.h"
#include "api/registry/houses.h"
#include "api/registry/life_events.h"
#include "api/registry/residents.h"
#include "api/registry/spreadsheets.h"
#include "api/registry/statistics.h"
#include "api/registry/village_groups.h"
#include "api/registry/visits.h"
#include "api/security/backups.h"
#include "api/security/clearing.h"
#include "api/security/offline_snapshot.h"
#include "api/security/settings.h"
#include "api/service/health.h"
#include "api/service/service.h"

namespace tamsu {

namespace {

// name, migrations, catalogue, routes
const Module kModules[] = {
    {"health", nullptr, nullptr, service::health_routes},
    {"login", nullptr, nullptr, accounts::login_routes},
    {"op_logs", nullptr, nullptr, accounts::op_log_routes},
    {"accounts", accounts::account_migrations, nullptr, accounts::account_routes},
    {"change_logs", nullptr, nullptr, registry::change_log_routes},
    {"houses", registry::house_migrations, registry::house_catalogue, registry::house_routes},
    {"village_groups", nullptr, nullptr, registry::village_group_routes},
    {"households", registry::household_migrations, registry::household_catalogue, registry::household_routes},
    {"residents", registry::resident_migrations, registry::resident_catalogue, registry::resident_routes},
    {"archives", registry::archive_migrations, registry::archive_catalogue, registry::archive_routes},
    {"statistics", registry::statistics_migrations, nullptr, registry::statistics_routes},
    {"spreadsheets", nullptr, nullptr, registry::spreadsheet_routes},
    {"visits", nullptr, nullptr, registry::visit_routes},
    {"attachments", nullptr, nullptr, registry::attachment_routes},
    {"life_events", nullptr, nullptr, registry::life_event_routes},
    {"batch_life_events", nullptr, nullptr, registry::batch_life_event_routes},
    {"building_tree", nullptr, nullptr, registry::building_tree_routes},
    {"family_links", nullptr, nullptr, household_ops::family_link_routes},
    {"head_change", nullptr, nullptr, household_ops::head_change_routes},
    {"household_split", nullptr, nullptr, household_ops::household_split_routes},
    {"recycle_bin", nullptr, nullptr, household_ops::recycle_bin_routes},
    {"reports", nullptr, nullptr, household_ops::report_routes},
    {"duplicates", nullptr, nullptr, household_ops::duplicate_routes},
    {"checkup", nullptr, nullptr, household_ops::checkup_routes},
    {"analytics_screen", nullptr, nullptr, household_ops::analytics_screen_routes},
    {"benefits", nullptr, nullptr, household_ops::benefit_routes},
    {"compare_import", nullptr, nullptr, household_ops::compare_import_routes},
    {"settings", nullptr, nullptr, security::settings_routes},
    {"backups", nullptr, nullptr, security::backup_routes},
    {"clearing", nullptr, nullptr, security::clearing_routes},
    {"offline_snapshot", nullptr, nullptr, security::offline_snapshot_routes},
    {"notices", nullptr, nullptr, household_ops::notice_routes},
    {"workbench", nullptr, nullptr, household_ops::workbench_routes},
    {"household_marks", nullptr, nullptr, household_ops::household_mark_routes},
    {"grids", nullptr, nullptr, household_ops::grid_routes},
    {"disputes", nullptr, nullptr, household_ops::dispute_routes},
    {"dashboard", nullptr, nullptr, household_ops::dashboard_routes},
    {"team_rosters", assistant::team_roster_migrations, nullptr, assistant::team_roster_routes},
    {"party", assistant::party_migrations, nullptr, assistant::party_routes},
    {"finance_pin", nullptr, nullptr, assistant::finance_pin_routes},
    {"cash_book", assistant::cash_book_migrations, nullptr, assistant::cash_book_routes},
    {"reimbursements", assistant::reimbursement_migrations, nullptr, assistant::reimbursement_routes},
    {"head_onecards", assistant::head_onecard_migrations, nullptr, assistant::head_onecard_routes},
    {"farm_subsidies", assistant::farm_migrations, nullptr, assistant::farm_plot_routes},
    {"farm_reports", nullptr, nullptr, assistant::farm_report_routes},
    {"farm_import", nullptr, nullptr, assistant::farm_import_routes},
    {"doc_templates", assistant::doc_template_migrations, nullptr, assistant::doc_template_routes},
    {"seal", nullptr, nullptr, assistant::seal_routes},
    {"documents", assistant::document_migrations, nullptr, assistant::document_routes},
};

}  // namespace

std::span<const Module> service_modules() { return kModules; }

}  // namespace tamsu
