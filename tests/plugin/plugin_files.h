// Plug-in files for the tests: unique temporary folders holding copies of the test
// plug-ins under the kinds' extensions, and the platform's own view of a search.
#ifndef AUSRVC_TESTS_PLUGIN_PLUGIN_FILES_H
#define AUSRVC_TESTS_PLUGIN_PLUGIN_FILES_H

#include <string>
#include <vector>

#include "ausrvc.h"

namespace plugin_test {

constexpr char kFullPlugIn[] = "test_plugin_full.dll";  // PlugInOpen, PlugInClose, PlugInQuery
constexpr char kPartialPlugIn[] = "test_plugin_partial.dll";  // PlugInOpen, PlugInQuery

// The folder of the test program, where the build puts ausrvc.dll and the test plug-ins;
// no trailing backslash.
std::string ProgramFolder();
// The folder of the loaded ausrvc.dll; no trailing backslash.
std::string DllFolder();

// Copies a test plug-in to `path` (which may exceed MAX_PATH); false when that fails.
bool CopyPlugIn(const std::string& path, const char* plugin = kFullPlugIn);
// Removes a file or a folder with everything in it (paths may exceed MAX_PATH).
void RemoveTree(const std::string& path);

// A new folder under the temporary directory, used by this process alone (test cases run
// in parallel), removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    // Copies a test plug-in into the folder as `name`; returns its full path, or "" on failure.
    std::string Add(const std::string& name, const char* plugin = kFullPlugIn) const;
    // Creates a sub-folder; returns its full path, or "" on failure.
    std::string AddFolder(const std::string& name) const;

private:
    std::string path_;
};

// The names that the platform's own search yields for `pattern`, in its order.
std::vector<std::string> PlatformNames(const std::string& pattern);

// A record with kind set and every other byte zero.
PlugInRecord Record(int32_t kind);

}  // namespace plugin_test

#endif
