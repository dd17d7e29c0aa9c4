// AuSrvcFindPlugInEx / AuSrvcFindPlugIn / AuSrvcFindPlugInClose: plug-in files of one kind,
// one per call, over the platform's file search.
#include <cstring>

#include "ausrvc.h"
#include "core/last_error.h"
#include "core/lock.h"
#include "core/module_state.h"
#include "core/platform.h"
#include "plugin/plugin_kinds.h"
#include "plugin/plugin_path.h"
#include "plugin/search_directories.h"

using namespace ausrvc;

namespace {

// The directory of every search this library opened and has not closed. Taken only around
// table operations; the lock keeps the table whole even if callers break the rule of one
// search call at a time per record.
CriticalSection SearchLock;
SearchDirectories OpenSearches;

uint64_t Key(HANDLE search) { return reinterpret_cast<uintptr_t>(search); }

bool Remember(HANDLE search, const char* directory) {
    LockGuard guard(SearchLock);
    return OpenSearches.Set(Key(search), directory);
}

bool Recall(HANDLE search, char (&directory)[kPlugInPathSize]) {
    LockGuard guard(SearchLock);
    return OpenSearches.Get(Key(search), directory);
}

bool Forget(HANDLE search) {
    LockGuard guard(SearchLock);
    return OpenSearches.Erase(Key(search));
}

// The directory of this DLL, without a trailing backslash. False with the last error
// telling why.
bool LibraryDirectory(char (&out)[kPlugInPathSize]) {
    DWORD length = platform::GetModuleFileNameA(ModuleInstance, out, sizeof out);
    if (length == 0) return false;
    // A full buffer is a cut path, which would name another directory.
    if (length >= sizeof out) return FailWith(AUSRVC_ERROR_TOO_LONG, false);
    out[ModuleDirectoryLength(out, length)] = '\0';
    return true;
}

// Reports `found`, or the first later entry of the search whose full path fits; false
// when the search runs out first. The record changes only when an entry is reported.
// Every byte copied into the caller's record comes from a zero-filled buffer or from the
// platform's answer, never from this stack.
bool NextEntry(HANDLE search, WIN32_FIND_DATAA& found) {
    found = {};
    return platform::FindNextFileA(search, &found) != FALSE;
}

bool ReportEntry(PlugInRecord& record, HANDLE search, const char* directory,
                 WIN32_FIND_DATAA& found) {
    char path[kPlugInPathSize] = {};
    while (!JoinPath(path, {directory, "\\", found.cFileName})) {
        if (!NextEntry(search, found)) return false;
    }
    std::memcpy(record.path, path, sizeof path);
    std::memcpy(reinterpret_cast<char*>(&record) + offsetof(PlugInRecord, findData), &found,
                sizeof found);
    return true;
}

// The caller's directory as a full path, resolved once, when the search starts: the
// loader is then given the very file that was found (for a relative path it would use its
// own search order, which may find another file of that name first), and a later change of
// the current folder does not move the search. "<directory>\" is what is resolved, the
// directory as the search pattern names it: "" is the root of the current drive and "C:"
// the root of drive C, not its current folder. The result has no trailing backslash ("C:\"
// gives "C:"), and runs of backslashes are one. False when the pattern on the directory
// as given exceeds 259 characters or the platform cannot resolve it into 259, with the
// last error telling why.
bool FullDirectory(const char* directory, const char* extension, char (&out)[kPlugInPathSize]) {
    char given[kPlugInPathSize];
    char pattern[kPlugInPathSize];
    // The copy is bounded: the directory need not be terminated within 260 bytes.
    if (!JoinPath(given, {directory}) || !JoinPath(pattern, {given, "\\*.", extension})) {
        return FailWith(AUSRVC_ERROR_TOO_LONG, false);
    }
    JoinPath(given, {given, "\\"});  // fits: the pattern is longer
    char full[kPlugInPathSize] = {};
    // A result of the buffer's size or more is the size needed; nothing was written.
    DWORD length = platform::GetFullPathNameA(given, sizeof full, full, nullptr);
    if (length == 0) return false;
    if (length >= sizeof full) return FailWith(AUSRVC_ERROR_TOO_LONG, false);
    if (full[length - 1] == '\\') full[--length] = '\0';
    return JoinPath(out, {full});
}

// `directory` is the search's own copy, taken before the record was written to: a caller
// may keep the directory in the record's own path.
int32_t StartSearch(PlugInRecord& record, int32_t kind, const char* directory) {
    const char* extension = PlugInExtension(kind);
    if (!extension) return FailWith(AUSRVC_ERROR_INVALID_ARGUMENT);
    char pattern[kPlugInPathSize] = {};
    if (!JoinPath(pattern, {directory, "\\*.", extension})) return FailWith(AUSRVC_ERROR_TOO_LONG);

    std::memcpy(record.path, pattern, sizeof pattern);
    WIN32_FIND_DATAA found = {};
    HANDLE search = platform::FindFirstFileA(pattern, &found);
    record.searchHandle = search;
    if (search == INVALID_HANDLE_VALUE) return AUSRVC_FAILED;  // the search's reason
    const bool remembered = Remember(search, directory);
    if (remembered && ReportEntry(record, search, directory, found)) return AUSRVC_OK;
    // Nothing to report: leave the record as after a start that matched nothing, since
    // callers close only the searches whose start succeeded.
    const DWORD error = remembered ? GetLastError() : AUSRVC_ERROR_NO_MEMORY;
    Forget(search);
    platform::FindClose(search);
    record.searchHandle = INVALID_HANDLE_VALUE;
    return FailWith(error);
}

int32_t ContinueSearch(PlugInRecord& record) {
    HANDLE search = record.searchHandle;
    char directory[kPlugInPathSize];
    // A handle the library does not hold open (never started, failed, closed) is not
    // handed to the platform: it may be stale.
    if (!Recall(search, directory)) return FailWith(AUSRVC_ERROR_INVALID_HANDLE);
    WIN32_FIND_DATAA found;
    if (!NextEntry(search, found)) return AUSRVC_FAILED;
    return ReportEntry(record, search, directory, found) ? AUSRVC_OK : AUSRVC_FAILED;
}

}  // namespace

extern "C" int32_t AuSrvcFindPlugInEx(PlugInRecord* record, const char* directory) {
    if (!record) return FailWith(AUSRVC_ERROR_INVALID_ARGUMENT);
    const int32_t kind = record->kind;
    record->kind = 0;
    if (kind == 0) return ContinueSearch(*record);
    const char* extension = PlugInExtension(kind);
    if (!extension) return FailWith(AUSRVC_ERROR_INVALID_ARGUMENT);
    // Copied before anything below writes to the record: the caller may keep the
    // directory in the record's own path.
    char own[kPlugInPathSize] = {};
    if (directory ? !FullDirectory(directory, extension, own) : !LibraryDirectory(own)) {
        return AUSRVC_FAILED;
    }
    return StartSearch(*record, kind, own);
}

extern "C" int32_t AuSrvcFindPlugIn(PlugInRecord* record) {
    return AuSrvcFindPlugInEx(record, nullptr);
}

extern "C" int32_t AuSrvcFindPlugInClose(PlugInRecord* record) {
    if (!record) return FailWith(AUSRVC_ERROR_INVALID_ARGUMENT, -1);
    HANDLE search = record->searchHandle;
    // Closing only what is still open makes a second close -1 instead of a double close.
    if (!Forget(search)) return FailWith(AUSRVC_ERROR_INVALID_HANDLE, -1);
    return platform::FindClose(search) ? 0 : -1;
}
