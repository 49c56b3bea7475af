// What a form says beside a value it keeps anyway: an identity number whose
// check character or birth date is wrong, a mobile number that is not 1 and
// ten more digits. Old records and old cards carry such values, so they are
// saved; the office is told, never stopped.
#pragma once

#include <QString>

namespace tamsu::client {

inline constexpr char16_t kPhoneWarning[] = u"手机号应为 1 开头的 11 位数字";

// The service's warnings for an identity number ("身份证校验位不符" and the
// like), "" when there is nothing to say or the number is masked.
QString id_card_warning_of(const QString& id_card);
// kPhoneWarning for a mobile number that is not "1" and ten digits (blanks
// and hyphens between the digits are allowed); "" for an empty or masked one.
QString phone_warning_of(const QString& phone);

}  // namespace tamsu::client
