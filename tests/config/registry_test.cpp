// Registry and version queries through the DLL, on a key of this test's own under
// HKEY_CURRENT_USER that it creates and removes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ausrvc.h"

namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        subkey_ = "Software\\ausrvc-tests\\" + std::to_string(GetCurrentProcessId()) + "-" +
                  std::to_string(GetTickCount());
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, subkey_.c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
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
    EXPECT_EQ(AuSrvcRegQueryValue(key, "Count", nullptr, &type,
                                  reinterpret_cast<BYTE*>(&number), &size),
              AUSRVC_OK);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(number, 0x1234u);

    size = sizeof data;
    EXPECT_EQ(AuSrvcRegQueryValue(key, "Missing", nullptr, &type,
                                  reinterpret_cast<BYTE*>(data), &size),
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
    EXPECT_EQ(AuSrvcGetRegValue(HKEY_CURRENT_USER, (subkey_ + "\\Missing").c_str(), "Name",
                                &type, reinterpret_cast<BYTE*>(data), &size),
              AUSRVC_FAILED);
    EXPECT_EQ(type, 0xAAAAu);
    EXPECT_EQ(std::string(data, sizeof data), std::string(sizeof data, 'g'));
    EXPECT_EQ(size, sizeof data);
}

// Too small a buffer fails, and the size the value needs is left for the caller.
TEST_F(RegistryTest, SmallBufferFailsWithTheNeededSize) {
    char data[4] = {};
    DWORD size = sizeof data;
    EXPECT_EQ(AuSrvcGetRegValue(HKEY_CURRENT_USER, subkey_.c_str(), "Name", nullptr,
                                reinterpret_cast<BYTE*>(data), &size),
              AUSRVC_FAILED);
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

TEST(OsVersionTest, NullOutputFailsWithoutWriting) {
    for (int missing = 0; missing < 3; ++missing) {
        DWORD values[3] = {11, 22, 33};
        DWORD* outputs[3] = {&values[0], &values[1], &values[2]};
        outputs[missing] = nullptr;
        EXPECT_EQ(AuSrvcGetOsVersion(outputs[0], outputs[1], outputs[2]), AUSRVC_FAILED);
        EXPECT_EQ(values[0], 11u);
        EXPECT_EQ(values[1], 22u);
        EXPECT_EQ(values[2], 33u);
    }
}

TEST(OsVersionTest, GivesThePlatformsValues) {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    DWORD platform = 0, major = 0, minor = 0;
    EXPECT_EQ(AuSrvcGetOsVersion(&platform, &major, &minor), AUSRVC_OK);
    EXPECT_EQ(platform, info.dwPlatformId);
    EXPECT_EQ(major, info.dwMajorVersion);
    EXPECT_EQ(minor, info.dwMinorVersion);
    EXPECT_EQ(platform, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
}
