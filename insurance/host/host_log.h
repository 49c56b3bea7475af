// The browser host's log, "yibao_host.log" in the client's data folder: one
// line appended per event, failures to write ignored. Never given secrets.
#pragma once

#include <QString>

namespace tamsu::insurance {

void host_log(const QString& line);
QString host_log_path();

}  // namespace tamsu::insurance
