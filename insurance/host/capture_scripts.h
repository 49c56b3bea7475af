// The scripts the host runs in the insurance page, from the resources
// compiled into the program (insurance/scripts/*.js), with the settings they
// need put in front of them.
#pragma once

#include <QString>

namespace tamsu::insurance {

// Qt's side of the web channel and our end of it, run at document creation
// in the host's script world.
QString channel_script();
// The automatic capture for the site at `origin` (scheme://host[:port]),
// with the page kinds and their columns.
QString auto_capture_script(const QString& origin);
// The diagnostic capture, mapping to the insure columns; its value is JSON text.
QString page_capture_script();

}  // namespace tamsu::insurance
