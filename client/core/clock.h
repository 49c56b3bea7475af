// Today as the client reckons it ("this month", "this year", a close date
// left empty): the computer's calendar, unless a test pinned a day.
#pragma once

#include <QDate>

namespace tamsu::client {

QDate today();
// Pins today; an invalid date goes back to the computer's calendar.
void pin_today(const QDate& day);

}  // namespace tamsu::client
