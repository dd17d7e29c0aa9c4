// A directory of its own under the temporary directory, removed with what it holds when
// the object goes (at exit, for the static fixtures of the rows).
#ifndef AUSRVC_BENCH_FIXTURE_DIR_H
#define AUSRVC_BENCH_FIXTURE_DIR_H

#include <windows.h>

#include <string>

namespace bench {

class FixtureDir {
public:
    explicit FixtureDir(const char* name);
    ~FixtureDir();
    FixtureDir(const FixtureDir&) = delete;
    FixtureDir& operator=(const FixtureDir&) = delete;

    bool ok() const { return ok_; }
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
    bool ok_ = false;
};

// The directory of the running executable, with a trailing backslash.
std::string ExeDirectory();

}  // namespace bench

#endif
