// The desktop program: the service in this process, the unlock prompt when
// the database is encrypted, then the window.
#pragma once

namespace tamsu::client {

int run_desktop(int argc, char** argv);

}  // namespace tamsu::client
