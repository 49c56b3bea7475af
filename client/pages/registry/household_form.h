// The new-household form, with its 低保 and 特困 sections.
#pragma once

namespace tamsu::client {

class Workspace;

void open_household_form(Workspace& ws);

}  // namespace tamsu::client
