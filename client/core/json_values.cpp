/*
 * Converts by the JSON type actually present and never fails: what does not fit gives 0 or false.
 * The two readings differ for text, since "0" has the id 0 but is truthy because it is not empty.
 */
#include "client/core/json_values.h"

#include <QJsonArray>
#include <QJsonObject>

namespace tamsu::client {

qint64 id_of(const QJsonValue& v) { return v.toVariant().toLongLong(); }

qint64 id_of(const QJsonObject& o, const char* key) { return id_of(o.value(QLatin1String(key))); }

bool truthy(const QJsonValue& v) {
  if (v.isBool()) return v.toBool();
  if (v.isDouble()) return v.toDouble() != 0;
  if (v.isString()) return !v.toString().isEmpty();
  if (v.isArray()) return !v.toArray().isEmpty();
  if (v.isObject()) return !v.toObject().isEmpty();
  return false;  // absent or null
}

}  // namespace tamsu::client
