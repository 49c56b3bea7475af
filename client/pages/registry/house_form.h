// The new-house form.
#pragma once

namespace tamsu::client {

class Workspace;

void open_house_form(Workspace& ws);

}  // namespace tamsu::client
