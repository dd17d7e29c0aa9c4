/*
 * Builds and tears down the folders that the plug-in tests search and load from. A TempFolder
 * claims a new directory, Add and AddFolder fill it, and its destructor hands the path to
 * RemoveTree. Copying and removal go through Long, so entries beyond MAX_PATH can be made and
 * deleted; creating folders and listing names use the ANSI functions. Failures come back as false,
 * an empty string or an empty list, so callers check each result.
 */
#include "plugin_files.h"

#include <cstring>

namespace plugin_test {

namespace {

std::string FolderOf(HMODULE module) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.rfind('\\'));
}

// "\\?\" lifts the MAX_PATH limit; it takes the wide functions. Test paths are ASCII.
std::wstring Long(const std::string& path) {
    return L"\\\\?\\" + std::wstring(path.begin(), path.end());
}

}  // namespace

std::string ProgramFolder() { return FolderOf(nullptr); }

std::string DllFolder() { return FolderOf(GetModuleHandleA("ausrvc.dll")); }

bool CopyPlugIn(const std::string& path, const char* plugin) {
    // TRUE makes the copy fail when the target exists, so a test never overwrites a file already
    // there.
    return CopyFileW(Long(ProgramFolder() + "\\" + plugin).c_str(), Long(path).c_str(), TRUE) !=
           FALSE;
}

void RemoveTree(const std::string& path) {
    std::wstring root = Long(path);
    DWORD attributes = GetFileAttributesW(root.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(root.c_str());
        return;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((root + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name;
            for (const wchar_t* c = found.cFileName; *c; ++c) name += static_cast<char>(*c);
            // In a do-while, continue still evaluates FindNextFileW, so the search advances.
            // Without this check "." would recurse into the same folder endlessly and ".." would
            // climb out of it.
            if (name == "." || name == "..") continue;
            RemoveTree(path + "\\" + name);
        } while (FindNextFileW(search, &found));
        // The search handle has to be closed before the folder it lists can be removed.
        FindClose(search);
    }
    RemoveDirectoryW(root.c_str());
}

TempFolder::TempFolder() {
    char temp[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH, temp);
    std::string base(temp, n);
    if (!base.empty() && base.back() == '\\') base.pop_back();
    base += "\\ausrvc-plugin-" + std::to_string(GetCurrentProcessId()) + "-";
    // A folder left by an earlier process with the same identifier is not ours.
    for (unsigned i = 0; path_.empty() && i < 1000; ++i) {
        std::string candidate = base + std::to_string(i);
        // CreateDirectoryA fails on an existing name, so success proves the folder is new;
        // otherwise the next number is tried.
        if (CreateDirectoryA(candidate.c_str(), nullptr)) path_ = candidate;
    }
}

TempFolder::~TempFolder() {
    if (!path_.empty()) RemoveTree(path_);
}

std::string TempFolder::Add(const std::string& name, const char* plugin) const {
    std::string path = path_ + "\\" + name;
    return CopyPlugIn(path, plugin) ? path : std::string();
}

std::string TempFolder::AddFolder(const std::string& name) const {
    std::string path = path_ + "\\" + name;
    return CreateDirectoryA(path.c_str(), nullptr) ? path : std::string();
}

std::vector<std::string> PlatformNames(const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

PlugInRecord Record(int32_t kind) {
    PlugInRecord record;
    // Clearing raw bytes also zeroes any padding, which member initialisation need not do.
    std::memset(&record, 0, sizeof record);
    record.kind = kind;
    return record;
}

}  // namespace plugin_test
