// A value behind its own lock, shared between the tasks that fill it and
// the readers that copy it.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

// A value behind its own lock. The lock is held only to copy, replace or
// edit the value in place, never across an await or another slot's lock.
template <class T>
class SharedSlot {
 public:
  SharedSlot() = default;
  explicit SharedSlot(T value) : value_(std::move(value)) {}

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Runs `edit` on the value under the lock and gives back what it returns.
  template <class F>
  auto edit(F&& edit) {
    std::lock_guard lock(mutex_);
    return edit(value_);
  }
  // Runs `read` on the value under the lock, for a look-up that copies only
  // its answer, not the whole value.
  template <class F>
  auto read(F&& read) const {
    std::lock_guard lock(mutex_);
    return read(std::as_const(value_));
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

template <class T>
using Shared = std::shared_ptr<SharedSlot<T>>;

template <class T>
Shared<T> make_shared_slot() {
  return std::make_shared<SharedSlot<T>>();
}
