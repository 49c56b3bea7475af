/*
 * The list sits behind one mutex that push, take and size each hold throughout; with the default
 * limit of 200, the 201st push drops the first event.
 */
#include "insurance/common/event_queue.h"

namespace tamsu::insurance {

void EventQueue::push(const QJsonValue& event) {
  std::lock_guard lock(mu_);
  events_.append(event);
  while (events_.size() > kept_) events_.removeFirst();
}

QJsonArray EventQueue::take(int max) {
  std::lock_guard lock(mu_);
  QJsonArray out;
  while (!events_.isEmpty() && out.size() < max) out.append(events_.takeFirst());
  return out;
}

int EventQueue::size() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(events_.size());
}

}  // namespace tamsu::insurance
