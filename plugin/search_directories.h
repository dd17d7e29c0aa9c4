// SearchDirectories: the directory each open plug-in search started in, keyed by its
// search handle, so that every continuation builds its paths from its own directory.
// Platform-free. No locking of its own: the owner's lock guards every call.
#ifndef AUSRVC_PLUGIN_SEARCH_DIRECTORIES_H
#define AUSRVC_PLUGIN_SEARCH_DIRECTORIES_H

#include <cstddef>
#include <cstdint>

#include "plugin/plugin_path.h"

namespace ausrvc {

class SearchDirectories {
public:
    SearchDirectories() noexcept = default;
    ~SearchDirectories();
    SearchDirectories(const SearchDirectories&) = delete;
    SearchDirectories& operator=(const SearchDirectories&) = delete;

    // Remembers `directory` for `search`, replacing an entry the handle already has (a
    // handle closed behind the library's back may come back for a new search). Fails,
    // changing nothing, when the directory exceeds 259 characters or memory runs out.
    bool Set(uint64_t search, const char* directory) noexcept;
    // Copies the directory of `search` into `out`; false, `out` untouched, when absent.
    bool Get(uint64_t search, char (&out)[kPlugInPathSize]) const noexcept;
    // Drops the entry of `search`; reports whether there was one.
    bool Erase(uint64_t search) noexcept;
    size_t Size() const noexcept { return size_; }

private:
    struct Entry {
        Entry* next;
        uint64_t search;
        char directory[kPlugInPathSize];
    };

    Entry* Lookup(uint64_t search) const noexcept;

    // A list: a process has few searches open at a time.
    Entry* head_ = nullptr;
    size_t size_ = 0;
};

}  // namespace ausrvc

#endif
