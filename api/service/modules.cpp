// The service's modules, in the order they are assembled: each declares its
// schema steps, its catalogue entries and its routes. A new feature area is
// its own folder plus one line here.
#include "api/accounts/accounts.h"
#include "api/accounts/login.h"
#include "api/accounts/op_logs.h"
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
    {"statistics", nullptr, nullptr, registry::statistics_routes},
    {"spreadsheets", nullptr, nullptr, registry::spreadsheet_routes},
    {"visits", nullptr, nullptr, registry::visit_routes},
    {"attachments", nullptr, nullptr, registry::attachment_routes},
    {"life_events", nullptr, nullptr, registry::life_event_routes},
    {"batch_life_events", nullptr, nullptr, registry::batch_life_event_routes},
    {"building_tree", nullptr, nullptr, registry::building_tree_routes},
};

}  // namespace

std::span<const Module> service_modules() { return kModules; }

}  // namespace tamsu
