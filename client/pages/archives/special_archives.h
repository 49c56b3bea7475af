// The special archives (专项档案): each one's list tab and the fields its
// add dialog asks for beside the picked resident or household.
#pragma once

#include <QString>

#include "client/lists/list_def.h"

namespace tamsu::client {

struct SpecialArchive {
  ListDef list;
  // The archive's own fields, in the order the add dialog asks them; their
  // labels also head the list's columns.
  Labels fields;
  QString team_type;  // the team rosters' type
};

const SpecialArchive& committee_members_archive();
const SpecialArchive& stationed_cadres_archive();
const SpecialArchive& finance_team_archive();
const SpecialArchive& grid_workers_archive();
const SpecialArchive& veterans_archive();
const SpecialArchive& party_members_archive();
const SpecialArchive& dibao_households_archive();
const SpecialArchive& tekun_households_archive();
const SpecialArchive& disabled_persons_archive();

}  // namespace tamsu::client
