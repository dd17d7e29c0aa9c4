/*
 * Keeps the open searches in a singly linked list of heap entries that the object owns. Set, Get
 * and Erase go by the search key, and since Set rewrites an entry it finds, a key occurs at most
 * once. size_ follows the list as entries are linked and unlinked.
 */
#include "plugin/search_directories.h"

#include <cstring>

#include "core/allocation.h"

namespace ausrvc {

SearchDirectories::~SearchDirectories() {
    while (head_) {
        Entry* next = head_->next;
        delete head_;
        head_ = next;
    }
}

SearchDirectories::Entry* SearchDirectories::Lookup(uint64_t search) const noexcept {
    for (Entry* e = head_; e; e = e->next) {
        if (e->search == search) return e;
    }
    return nullptr;
}

bool SearchDirectories::Set(uint64_t search, const char* directory) noexcept {
    char copy[kPlugInPathSize];
    if (!JoinPath(copy, {directory})) return false;
    Entry* entry = Lookup(search);
    if (!entry) {
        entry = NewObject<Entry>();
        if (!entry) return false;
        entry->next = head_;
        entry->search = search;
        head_ = entry;
        ++size_;
    }
    std::memcpy(entry->directory, copy, sizeof copy);
    return true;
}

bool SearchDirectories::Get(uint64_t search, char (&out)[kPlugInPathSize]) const noexcept {
    const Entry* entry = Lookup(search);
    if (!entry) return false;
    std::memcpy(out, entry->directory, sizeof out);
    return true;
}

bool SearchDirectories::Erase(uint64_t search) noexcept {
    // `link` is the pointer that leads to the entry, head_ or some entry's next, so the first
    // entry needs no case of its own.
    for (Entry** link = &head_; *link; link = &(*link)->next) {
        if ((*link)->search == search) {
            Entry* gone = *link;
            *link = gone->next;
            delete gone;
            --size_;
            return true;
        }
    }
    return false;
}

}  // namespace ausrvc
