// Registry and version queries through the DLL, on a key of this test's own under
// HKEY_CURRENT_USER that it creates and removes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ausrvc.h"
#include "support/import_patch.h"

namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        subkey_ = "Software\\ausrvc-tests\\" + std::to_string(GetCurrentProcessId()) + "-" +
                  std::to_string(GetTickCount());
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, subkey_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const char text[] = "printer";
        const DWORD number = 0x1234;
        RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
        RegSetValueExA(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                       sizeof number);
        RegCloseKey(key);
    }
    void TearDown() override {
        RegDeleteKeyA(HKEY_CURRENT_USER, subkey_.c_str());
        // The shared parent goes once no other test holds a key in it.
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\ausrvc-tests");
    }
    std::string subkey_;
};

}  // namespace

TEST_F(RegistryTest, OpenQueryClose) {
    // The platform would write the key through a null result address.
    EXPECT_EQ(AuSrvcRegOpenKey(HKEY_CURRENT_USER, subkey_.c_str(), 0, KEY_READ, nullptr),
              AUSRVC_FAILED);
    HKEY key = nullptr;
    ASSERT_EQ(AuSrvcRegOpenKey(HKEY_CURRENT_USER, subkey_.c_str(), 0, KEY_READ, &key), AUSRVC_OK);
    ASSERT_NE(key, nullptr);

    DWORD type = 0;
    char data[32] = {};
    DWORD size = sizeof data;
    EXPECT_EQ(AuSrvcRegQueryValue(key, "Name", nullptr, &type, reinterpret_cast<BYTE*>(data),
                                  &size),
              AUSRVC_OK);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_STREQ(data, "printer");
    EXPECT_EQ(size, 8u);

    DWORD number = 0;
    size = sizeof number;
    EXPECT_EQ(AuSrvcRegQueryValue(key, "Count", nullptr, &type, reinterpret_cast<BYTE*>(&number),
                                  &size),
              AUSRVC_OK);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(number, 0x1234u);

    size = sizeof data;
    EXPECT_EQ(AuSrvcRegQueryValue(key, "Missing", nullptr, &type, reinterpret_cast<BYTE*>(data),
                                  &size),
              AUSRVC_FAILED);
    EXPECT_EQ(AuSrvcRegCloseKey(key), AUSRVC_OK);

    HKEY missing = nullptr;
    EXPECT_EQ(AuSrvcRegOpenKey(HKEY_CURRENT_USER, (subkey_ + "\\Missing").c_str(), 0, KEY_READ,
                               &missing),
              AUSRVC_FAILED);
}

TEST_F(RegistryTest, GetRegValueReadsInOneCall) {
    DWORD type = 0;
    char data[32] = {};
    DWORD size = sizeof data;
    EXPECT_EQ(AuSrvcGetRegValue(HKEY_CURRENT_USER, subkey_.c_str(), "Name", &type,
                                reinterpret_cast<BYTE*>(data), &size),
              AUSRVC_OK);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_STREQ(data, "printer");
    EXPECT_EQ(size, 8u);
    // A missing value fails; the key was opened and is closed again either way.
    EXPECT_EQ(AuSrvcGetRegValue(HKEY_CURRENT_USER, subkey_.c_str(), "Missing", &type,
                                reinterpret_cast<BYTE*>(data), &size),
              AUSRVC_FAILED);
}

TEST_F(RegistryTest, MissingSubkeyLeavesTheOutputsUntouched) {
    DWORD type = 0xAAAA;
    char data[8];
    std::memset(data, 'g', sizeof data);
    DWORD size = sizeof data;
    EXPECT_EQ(AuSrvcGetRegValue(HKEY_CURRENT_USER, (subkey_ + "\\Missing").c_str(), "Name", &type,
                                reinterpret_cast<BYTE*>(data), &size),
              AUSRVC_FAILED);
    EXPECT_EQ(type, 0xAAAAu);
    EXPECT_EQ(std::string(data, sizeof data), std::string(sizeof data, 'g'));
    EXPECT_EQ(size, sizeof data);
}

// Too small a buffer fails, and the size the value needs is left for the caller, with
// the registry's reason as the last error.
TEST_F(RegistryTest, SmallBufferFailsWithTheNeededSize) {
    char data[4] = {};
    DWORD size = sizeof data;
    EXPECT_EQ(AuSrvcGetRegValue(HKEY_CURRENT_USER, subkey_.c_str(), "Name", nullptr,
                                reinterpret_cast<BYTE*>(data), &size),
              AUSRVC_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(size, 8u);

    HKEY key = nullptr;
    ASSERT_EQ(AuSrvcRegOpenKey(HKEY_CURRENT_USER, subkey_.c_str(), 0, KEY_READ, &key), AUSRVC_OK);
    size = sizeof data;
    EXPECT_EQ(AuSrvcRegQueryValue(key, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(data),
                                  &size),
              AUSRVC_FAILED);
    EXPECT_EQ(size, 8u);
    AuSrvcRegCloseKey(key);
}

TEST_F(RegistryTest, RefusedCloseFails) {
    HKEY key = nullptr;
    ASSERT_EQ(AuSrvcRegOpenKey(HKEY_CURRENT_USER, subkey_.c_str(), 0, KEY_READ, &key), AUSRVC_OK);
    EXPECT_EQ(AuSrvcRegCloseKey(key), AUSRVC_OK);
    EXPECT_EQ(AuSrvcRegCloseKey(reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x5A5A5A50))),
              AUSRVC_FAILED);
    EXPECT_EQ(AuSrvcRegCloseKey(nullptr), AUSRVC_FAILED);
}

namespace {

// Stands in for the DLL's GetVersionExA: records the size the caller set, then answers as
// told, scribbling over the record first when it is to fail.
struct VersionAnswer {
    BOOL succeed = TRUE;
    DWORD platform = 0, major = 0, minor = 0;
} answer;
std::vector<DWORD> askedSizes;

BOOL WINAPI FakeGetVersionExA(OSVERSIONINFOA* info) {
    askedSizes.push_back(info->dwOSVersionInfoSize);
    if (!answer.succeed) {
        info->dwPlatformId = info->dwMajorVersion = info->dwMinorVersion = 0xBAD;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    info->dwPlatformId = answer.platform;
    info->dwMajorVersion = answer.major;
    info->dwMinorVersion = answer.minor;
    return TRUE;
}

class OsVersionTest : public ::testing::Test {
protected:
    void SetUp() override {
        askedSizes.clear();
        answer = VersionAnswer{};
        ASSERT_TRUE(patch_.Applied());
    }
    testing_support::ImportPatch patch_{GetModuleHandleA("ausrvc.dll"), "KERNEL32.dll",
                                        "GetVersionExA",
                                        reinterpret_cast<void*>(FakeGetVersionExA)};
};

}  // namespace

// A null address fails before the platform is asked, and nothing is written.
TEST_F(OsVersionTest, NullOutputFailsWithoutAskingOrWriting) {
    for (int missing = 0; missing < 3; ++missing) {
        DWORD values[3] = {11, 22, 33};
        DWORD* outputs[3] = {&values[0], &values[1], &values[2]};
        outputs[missing] = nullptr;
        EXPECT_EQ(AuSrvcGetOsVersion(outputs[0], outputs[1], outputs[2]), AUSRVC_FAILED);
        EXPECT_EQ(values[0], 11u);
        EXPECT_EQ(values[1], 22u);
        EXPECT_EQ(values[2], 33u);
    }
    EXPECT_TRUE(askedSizes.empty());
}

// The platform is asked with the record's size set (the query fails on Windows without
// it), and its three numbers are handed on as they are.
TEST_F(OsVersionTest, AsksWithTheRecordSizeAndHandsOnTheAnswer) {
    answer = {TRUE, VER_PLATFORM_WIN32_NT, 10, 3};
    DWORD platform = 7, major = 7, minor = 7;
    EXPECT_EQ(AuSrvcGetOsVersion(&platform, &major, &minor), AUSRVC_OK);
    EXPECT_EQ(askedSizes, std::vector<DWORD>{sizeof(OSVERSIONINFOA)});
    EXPECT_EQ(platform, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_EQ(major, 10u);
    EXPECT_EQ(minor, 3u);
}

// A failed query leaves zeros, not the caller's old values nor what the platform left in
// its record.
TEST_F(OsVersionTest, FailedQueryLeavesZeros) {
    answer.succeed = FALSE;
    DWORD platform = 7, major = 7, minor = 7;
    EXPECT_EQ(AuSrvcGetOsVersion(&platform, &major, &minor), AUSRVC_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) << "the platform's";
    EXPECT_EQ(askedSizes.size(), 1u);
    EXPECT_EQ(platform, 0u);
    EXPECT_EQ(major, 0u);
    EXPECT_EQ(minor, 0u);
}

// The loaded DLL's version: the numbers of its version resource, and those of the header
// it was built with.
TEST(DllVersionTest, IsTheVersionResourceAndTheHeaders) {
    const uint32_t version = AuSrvcGetVersion();
    EXPECT_EQ(version, AUSRVC_VERSION_NUMBER);
    EXPECT_EQ(version >> 16, static_cast<uint32_t>(AUSRVC_VERSION_MAJOR));
    EXPECT_EQ((version >> 8) & 0xFF, static_cast<uint32_t>(AUSRVC_VERSION_MINOR));
    EXPECT_EQ(version & 0xFF, static_cast<uint32_t>(AUSRVC_VERSION_PATCH));

    char path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(GetModuleHandleA("ausrvc.dll"), path, sizeof path), 0u);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, data.data()));
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length));
    EXPECT_EQ(HIWORD(info->dwFileVersionMS), version >> 16);
    EXPECT_EQ(LOWORD(info->dwFileVersionMS), (version >> 8) & 0xFF);
    EXPECT_EQ(HIWORD(info->dwFileVersionLS), version & 0xFF);
    EXPECT_EQ(info->dwProductVersionMS, info->dwFileVersionMS);
    EXPECT_EQ(info->dwProductVersionLS, info->dwFileVersionLS);
}
