// Reading loosely typed values of stored JSON files and of the service's
// answers.
#pragma once

#include <QJsonObject>
#include <QJsonValue>

namespace tamsu::client {

// A record id (or any whole number) as the service sends it, a number or its
// digits as text; 0 when it is absent, null or not a number.
qint64 id_of(const QJsonValue& v);
// The id under `key` of a record.
qint64 id_of(const QJsonObject& o, const char* key = "id");

// Python-style truth: false, 0, "", [], {}, null and absent are false.
bool truthy(const QJsonValue& v);

}  // namespace tamsu::client
