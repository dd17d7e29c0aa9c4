// A list of what callbacks saw, appended to from any thread and read as a snapshot.
#ifndef AUSRVC_TESTS_SUPPORT_EVENT_LOG_H
#define AUSRVC_TESTS_SUPPORT_EVENT_LOG_H

#include <cstddef>
#include <mutex>
#include <vector>

namespace testing_support {

template <typename Event>
class EventLog {
public:
    void Add(const Event& event) {
        std::lock_guard<std::mutex> guard(lock_);
        events_.push_back(event);
    }

    std::vector<Event> Snapshot() const {
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }

    size_t Size() const {
        std::lock_guard<std::mutex> guard(lock_);
        return events_.size();
    }

    // Empties the log and makes room for `room` events, so that suites counting heap
    // blocks see no allocation from recording.
    void Clear(size_t room) {
        std::lock_guard<std::mutex> guard(lock_);
        events_.clear();
        events_.reserve(room);
    }

private:
    mutable std::mutex lock_;
    std::vector<Event> events_;
};

}  // namespace testing_support

#endif
