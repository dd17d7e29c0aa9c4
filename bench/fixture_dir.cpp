#include "bench/fixture_dir.h"

namespace bench {

FixtureDir::FixtureDir(const char* name) {
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp) return;
    path_ = std::string(temp) + name + "-" + std::to_string(GetCurrentProcessId());
    ok_ = CreateDirectoryA(path_.c_str(), nullptr) != 0;
}

FixtureDir::~FixtureDir() {
    if (!ok_) return;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(File("*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA(File(found.cFileName).c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(path_.c_str());
}

std::string ExeDirectory() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string exe(path, length < sizeof path ? length : 0);
    return exe.substr(0, exe.find_last_of('\\') + 1);
}

}  // namespace bench
