#include "support/profile_fixture.h"

#include "support/profile_tool.h"

std::string ProfileFixture::UseDefaultProfileHere() {
    // Any small DLL will do: only its directory matters.
    const std::string copy = File("module.dll");
    const std::string original = testing_support::ExeDirectory() + "test_plugin_full.dll";
    EXPECT_TRUE(CopyFileA(original.c_str(), copy.c_str(), TRUE));
    module_ = LoadLibraryA(copy.c_str());
    EXPECT_NE(module_, nullptr);
    EXPECT_EQ(AuSrvcInitializeProfile(module_), 1);
    return File("auvdc.dat");
}

void ProfileFixture::WritePlain(const std::string& file, const std::vector<ProfileEntry>& entries) {
    for (const ProfileEntry& e : entries) {
        EXPECT_TRUE(WritePrivateProfileStringA(e.section.c_str(), e.key.c_str(), e.value.c_str(),
                                               file.c_str()))
            << e.section << " " << e.key;
    }
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
}

std::string ProfileFixture::ReadRaw(const std::string& file, const char* section, const char* key,
                                    const char* absent) {
    char buffer[1024];
    DWORD n = GetPrivateProfileStringA(section, key, absent, buffer, sizeof buffer, file.c_str());
    return std::string(buffer, n);
}

std::string ProfileFixture::WriteScrambled(const std::string& name,
                                           const std::vector<ProfileEntry>& entries) {
    const std::string plain = File(name + ".plain");
    const std::string scrambled = File(name);
    WritePlain(plain, entries);
    testing_support::ToolRun run = testing_support::RunProfileTool({"scramble", plain, scrambled});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    return scrambled;
}
