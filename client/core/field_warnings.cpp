/*
 * Both checks return a text to show, or an empty string when there is nothing to say, and a value
 * containing an asterisk is passed over before it is judged. The identity number goes to the
 * shared checker as UTF-8; the phone number is judged here by pattern.
 */
#include "client/core/field_warnings.h"

#include <QRegularExpression>

#include "common/id_card.h"

namespace tamsu::client {

namespace {

// A value the service masked for this user ("138****8000") cannot be judged.
bool masked(const QString& text) { return text.contains(QChar('*')); }

}  // namespace

QString id_card_warning_of(const QString& id_card) {
  if (masked(id_card)) return {};
  return QString::fromStdString(id_card_warning(id_card.toStdString()));
}

QString phone_warning_of(const QString& phone) {
  QString digits = phone.trimmed();
  if (digits.isEmpty() || masked(digits)) return {};
  // Without Unicode properties \s matches no ideographic space, so U+3000 is listed by itself.
  // "138-0013 8000" becomes "13800138000" and passes; a leading "+86" keeps its plus sign and gets
  // the warning.
  static const QRegularExpression separators(QStringLiteral("[\\s\\x{3000}-]"));
  digits.remove(separators);
  static const QRegularExpression mobile(QStringLiteral("^1[0-9]{10}$"));
  return mobile.match(digits).hasMatch() ? QString() : QString::fromUtf16(kPhoneWarning);
}

}  // namespace tamsu::client
