// The host's queue of page messages: bounded, the oldest dropped first, read
// a few at a time by the client's polling.
#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <mutex>

namespace tamsu::insurance {

class EventQueue {
 public:
  static constexpr int kKept = 200;
  static constexpr int kPerRead = 50;

  explicit EventQueue(int kept = kKept) : kept_(kept) {}
  void push(const QJsonValue& event);
  // Removes and returns up to `max` events, oldest first.
  QJsonArray take(int max = kPerRead);
  int size() const;

 private:
  mutable std::mutex mu_;
  QList<QJsonValue> events_;
  int kept_;
};

}  // namespace tamsu::insurance
