/*
 * Defines two uniqueness rules as data: table, number column, a condition leaving out deleted
 * rows, name column, refusal text and column list.
 */
#include "api/shared/registry_numbers.h"

namespace tamsu {

const Unique kResidentIdCard{"residents", "id_card",        "deleted_at IS NULL",
                             "name",      "身份证号已存在", "id, name, id_card, phone, household_id"};

const Unique kHouseholdNumber{"households", "household_no", "deleted_at IS NULL",
                              "head_name",  "户号已存在",   "id, household_no, head_name, house_id"};

}  // namespace tamsu
