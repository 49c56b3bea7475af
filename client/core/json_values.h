// Reading loosely typed values of stored JSON files.
#pragma once

#include <QJsonValue>

namespace tamsu::client {

// Python-style truth: false, 0, "", [], {}, null and absent are false.
bool truthy(const QJsonValue& v);

}  // namespace tamsu::client
