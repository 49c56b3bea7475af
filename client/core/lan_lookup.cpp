/*
 * Runs the address lookup on a pool thread and posts the filled result back through the
 * application's event loop, so the caller carries on at once.
 */
#include "client/core/lan_lookup.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include "api/service/local_server.h"

namespace tamsu::client {

void lookup_lan(QObject* context, std::function<void(const LanInfo&)> done) {
  QPointer<QObject> guard(context);
  QThreadPool::globalInstance()->start([guard, done = std::move(done)] {
    LanInfo info;
    try {
      for (const auto& u : tamsu::local_server::lan_api_urls()) info.urls << QString::fromStdString(u);
      info.primary = QString::fromStdString(tamsu::local_server::primary_lan_api());
      info.firewall_note = QString::fromStdString(tamsu::local_server::firewall_note());
      // Set last, so an exception from any call above leaves it false, even where some addresses
      // were already filled in.
      info.ok = true;
    } catch (...) {
    }
    // The guard is read on the UI thread only, where the context lives.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, done, info] {
          if (guard) done(info);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace tamsu::client
