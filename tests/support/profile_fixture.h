// Shared set-up of the profile suites: a temporary directory per test, fixture files
// written with the platform's own profile functions, the default profile moved into the
// test's directory, and scrambled files made by the profile tool.
#ifndef AUSRVC_TESTS_SUPPORT_PROFILE_FIXTURE_H
#define AUSRVC_TESTS_SUPPORT_PROFILE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ausrvc.h"
#include "support/files.h"

struct ProfileEntry {
    std::string section;
    std::string key;
    std::string value;
};

class ProfileFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.Path().empty()); }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }

    std::string File(const std::string& name) const { return dir_.File(name); }

    // Points the default profile at "auvdc.dat" in this test's directory, through a
    // module loaded from there, and returns that path.
    std::string UseDefaultProfileHere();

    // Writes the entries with WritePrivateProfileStringA and flushes them to disk.
    static void WritePlain(const std::string& file, const std::vector<ProfileEntry>& entries);
    // Reads with GetPrivateProfileStringA: what is stored, with no unscrambling.
    static std::string ReadRaw(const std::string& file, const char* section, const char* key,
                               const char* absent = "(absent)");

    // Writes the entries plain to `name`.plain and returns the path of `name`, its
    // scrambled form made by the profile tool.
    std::string WriteScrambled(const std::string& name, const std::vector<ProfileEntry>& entries);

    testing_support::TempDir dir_;
    HMODULE module_ = nullptr;
};

#endif
