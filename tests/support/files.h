// Files for tests: temporary directories, whole-file reads, the executable's directory.
#ifndef AUSRVC_TESTS_SUPPORT_FILES_H
#define AUSRVC_TESTS_SUPPORT_FILES_H

#include <string>

namespace testing_support {

// A fresh directory under the user's temporary directory, removed with everything in it
// when the owner goes. Unique per process and per instance, so parallel tests never meet.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Full path, without a final backslash; empty when the directory could not be made.
    const std::string& Path() const { return path_; }
    // Full path of `name` inside the directory.
    std::string File(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

// The bytes of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Creates or replaces the file with exactly these bytes; false when it cannot.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// The name of the first file that `pattern` (such as dir\*.tmp) matches; empty for none.
std::string FirstMatch(const std::string& pattern);
// The test executable's directory, with its final backslash: where the build puts the
// DLL, the tools and the test plug-ins.
std::string ExeDirectory();

}  // namespace testing_support

#endif
