// This computer's LAN addresses, looked up away from the UI thread: finding
// them asks the resolver for the host's own name, which can take seconds
// where that needs DNS.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace tamsu::client {

struct LanInfo {
  bool ok = false;        // false when the lookup failed outright
  QStringList urls;       // every LAN address of the service
  QString primary;        // the one to hand out (the local address when none)
  QString firewall_note;  // what the firewall step reported, if anything
};

// Runs the lookup on a worker thread and hands the result to `done` on the UI
// thread, unless `context` is gone by then.
void lookup_lan(QObject* context, std::function<void(const LanInfo&)> done);

}  // namespace tamsu::client
