/*
 * Answers with the day held in one function-local static while that day is valid, otherwise with
 * the system date read anew on each call.
 */
#include "client/core/clock.h"

namespace tamsu::client {

namespace {
QDate& pinned() {
  static QDate day;
  return day;
}
}  // namespace

QDate today() { return pinned().isValid() ? pinned() : QDate::currentDate(); }

void pin_today(const QDate& day) { pinned() = day; }

}  // namespace tamsu::client
