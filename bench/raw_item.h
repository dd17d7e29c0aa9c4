// The raw path's work item: a heap item posted to a plain window, whose procedure runs and
// frees it. What every hand-over row holds the library's work items against.
#ifndef AUSRVC_BENCH_RAW_ITEM_H
#define AUSRVC_BENCH_RAW_ITEM_H

#include <windows.h>

#include "ausrvc.h"

namespace bench {

constexpr UINT kRawWork = WM_APP + 10;  // lParam: a RawItem, run and deleted

struct RawItem {
    WorkItemCallback callback;
    uint64_t first;
    uint64_t second;
};

// For a raw window's procedure: runs and frees the item of a kRawWork message. False for
// any other message.
inline bool RunRawItem(UINT message, LPARAM lParam) {
    if (message != kRawWork) return false;
    auto* item = reinterpret_cast<RawItem*>(lParam);
    item->callback(item->first, item->second);
    delete item;
    return true;
}

}  // namespace bench

#endif
