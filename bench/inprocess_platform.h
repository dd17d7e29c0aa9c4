// A stand-in for the platform's messages, timers and profile lookup, inside the process,
// for the benchmark of the seam build: put into the seam's table, it takes the place of
// the platform's post, retrieval and dispatch, of SetTimer and KillTimer and of the
// profile lookup, so that a row measures everything the library does and nothing of the
// platform's. The raw paths of the rows call the same stand-ins.
//
// Messages: one queue per thread, as the platform keeps them. A post to a window appends
// to the queue of the window's thread; a retrieval takes the next message of the calling
// thread's queue (waiting while it is empty: spinning a little, then sleeping on the
// queue's post count); a dispatch calls the window's procedure. A queue holds at most
// kQueueLimit messages and refuses further posts as Windows does past its limit. A
// destroyed window's messages go with it.
//
// Windows: created for real (the library sets and reads their slot), known to the stand-in
// from their creation through the seam, or from AddWindow for the benchmark's own.
//
// Timers: window-less thread timers, numbered per thread as the platform numbers them; they
// never expire (the rows start timers that are never due).
//
// Profile lookup: a fixed answer, with no file behind it (see ProfileString).
//
// Memory: the executable's operator new and delete, and the fixed zero-filled global blocks
// of up to kLargestBlock bytes, come from a heap of per-thread caches
// (bench/inprocess_heap.cpp) instead of Wine's, which takes one lock for every allocation
// of the process. Other global blocks are the platform's.
#ifndef AUSRVC_BENCH_INPROCESS_PLATFORM_H
#define AUSRVC_BENCH_INPROCESS_PLATFORM_H

#include <windows.h>

namespace bench {
namespace inprocess {

constexpr unsigned kQueueLimit = 8192;

// The heap of the stand-in: blocks of up to kLargestBlock bytes from it, bigger ones from
// the C runtime; HeapRelease takes either.
constexpr size_t kLargestBlock = 256;
void* HeapAllocate(size_t size) noexcept;
void HeapRelease(void* block) noexcept;
bool InHeap(const void* block) noexcept;

// Puts the stand-ins into the seam's table. Once, before any library call.
void Install();

// A window of the benchmark's own, created on the calling thread, whose messages go to
// `procedure`. RemoveWindow on the same thread before the window is destroyed.
bool AddWindow(HWND window, WNDPROC procedure);
void RemoveWindow(HWND window);

// The stand-ins, as the raw paths call them.
BOOL WINAPI Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostThread(DWORD thread, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI Get(MSG* msg, HWND window, UINT first, UINT last);
BOOL WINAPI Peek(MSG* msg, HWND window, UINT first, UINT last, UINT flags);
LRESULT WINAPI Dispatch(const MSG* msg);
UINT_PTR WINAPI StartTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure);
BOOL WINAPI KillTimer(HWND window, UINT_PTR id);

// The profile lookup: "files" named by these two pointers (the library hands the caller's
// file name on untouched). The plain one answers kProfileValue for every key and the
// default for the scrambled marker; the scrambled one answers the scrambled marker and
// the scrambled form of kProfileValue. Any other file gives the default.
extern const char kPlainProfile[];
extern const char kScrambledProfile[];
extern const char kProfileValue[];
DWORD WINAPI ProfileString(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR out, DWORD size,
                           LPCSTR file);

}  // namespace inprocess
}  // namespace bench

#endif
