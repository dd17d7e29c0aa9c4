// Owned: the library's own move-only owner of one value (a record, a handle, a window)
// that releases it on every path unless it is let go of, in the shape of the C++ layer's
// UniqueValue. `Release` is a stateless type whose call operator gives the value back.
#ifndef AUSRVC_CORE_OWNED_H
#define AUSRVC_CORE_OWNED_H

#include <utility>

namespace ausrvc {

template <class T, class Release>
class Owned {
public:
    Owned() noexcept = default;
    explicit Owned(T value) noexcept : value_(value) {}
    ~Owned() { Reset(); }
    Owned(Owned&& other) noexcept : value_(std::exchange(other.value_, T{})) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            Reset();
            value_ = std::exchange(other.value_, T{});
        }
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    T Get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != T{}; }
    // The value is the caller's from now on.
    T LetGo() noexcept { return std::exchange(value_, T{}); }
    void Reset() noexcept {
        if (value_ != T{}) Release{}(std::exchange(value_, T{}));
    }

private:
    T value_{};
};

// Owners of the library's own records.
template <class T>
struct DeleteRecord {
    void operator()(T* record) const noexcept { delete record; }
};
template <class T>
using OwnedRecord = Owned<T*, DeleteRecord<T>>;

}  // namespace ausrvc

#endif
