// Start-up and shut-down seen from inside: the count, the registries, the slot table and
// the default profile path.
#include <gtest/gtest.h>

#include <string>

#include "ausrvc.h"
#include "config/profile_state.h"
#include "core/module_state.h"
#include "plugin/plugin_slots.h"

using namespace ausrvc;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID);

namespace {

const char kPlugin[] = "test_plugin_full.dll";

std::string ExeDirectory() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.rfind('\\') + 1);
}

bool ClassRegistered() {
    WNDCLASSA wc;
    return GetClassInfoA(ModuleInstance, AUSRVC_WINDOW_CLASS, &wc) != FALSE;
}

class ModuleStateTest : public ::testing::Test {
protected:
    void SetUp() override { ModuleInstance = GetModuleHandleA(nullptr); }
    static uint64_t Registered() {
        LockGuard guard(ContextLock);
        return ContextWindows.Find(GetCurrentThreadId());
    }
};

}  // namespace

TEST_F(ModuleStateTest, StartupCountCreatesAndDestroysMainWindowOnce) {
    EXPECT_EQ(StartupCount, -1);
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    HWND main = MainWindow.load();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(Registered(), reinterpret_cast<uint64_t>(&MainContextWindow));
    EXPECT_EQ(MainContextWindow.window, main);
    EXPECT_EQ(StartupCount, 0);

    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    EXPECT_EQ(StartupCount, 1);
    EXPECT_EQ(MainWindow.load(), main);
    EXPECT_EQ(WindowClassCount, 1);

    EXPECT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    EXPECT_EQ(StartupCount, 0);
    EXPECT_TRUE(IsWindow(main));

    EXPECT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    EXPECT_EQ(StartupCount, -1);
    EXPECT_FALSE(IsWindow(main));
    EXPECT_EQ(MainWindow.load(), nullptr);
    EXPECT_EQ(Registered(), 0u);
    EXPECT_FALSE(ClassRegistered());
}

TEST_F(ModuleStateTest, RestartOnSameThreadRegistersNewWindow) {
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    HWND first = MainWindow.load();
    AuSrvcShutdown();
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    HWND second = MainWindow.load();
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(IsWindow(first) && first != second);
    EXPECT_TRUE(IsWindow(second));
    EXPECT_EQ(Registered(), reinterpret_cast<uint64_t>(&MainContextWindow));
    EXPECT_EQ(MainContextWindow.window, second);
    AuSrvcShutdown();
}

// A shut-down with nothing started changes nothing; the next start-up is a real one.
TEST_F(ModuleStateTest, StrayShutdownKeepsCountAtMinusOne) {
    EXPECT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    EXPECT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    EXPECT_EQ(StartupCount, -1);
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    EXPECT_NE(MainWindow.load(), nullptr);
    EXPECT_NE(Registered(), 0u);
    AuSrvcShutdown();
    EXPECT_EQ(StartupCount, -1);
}

// Provoked for real: the class already exists for our instance, so registration fails.
TEST_F(ModuleStateTest, FailedFirstStartupChangesNothingAndIsRetried) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = ModuleInstance;
    wc.lpszClassName = AUSRVC_WINDOW_CLASS;
    ASSERT_NE(RegisterClassA(&wc), 0);

    HMODULE sentinel = reinterpret_cast<HMODULE>(0x1230000);
    PlugInSlots[7] = sentinel;
    strcpy(ProfilePath, "X:\\kept\\auvdc.dat");

    EXPECT_EQ(AuSrvcStartup(), AUSRVC_FAILED);
    EXPECT_EQ(StartupCount, -1);
    EXPECT_EQ(MainWindow.load(), nullptr);
    EXPECT_EQ(Registered(), 0u);
    EXPECT_EQ(PlugInSlots[7], sentinel);
    EXPECT_STREQ(ProfilePath, "X:\\kept\\auvdc.dat");

    ASSERT_TRUE(UnregisterClassA(AUSRVC_WINDOW_CLASS, ModuleInstance));
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    EXPECT_NE(MainWindow.load(), nullptr);
    EXPECT_EQ(PlugInSlots[7], nullptr);  // the real first start-up empties the table
    EXPECT_EQ(ProfilePath, ExeDirectory() + "auvdc.dat");
    AuSrvcShutdown();
}

TEST_F(ModuleStateTest, ProfilePathIsBareNameUntilStartup) {
    EXPECT_STREQ(ProfilePath, "auvdc.dat");
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    EXPECT_EQ(ProfilePath, ExeDirectory() + "auvdc.dat");
    AuSrvcShutdown();
    // Shut-down leaves the path as it is.
    EXPECT_EQ(ProfilePath, ExeDirectory() + "auvdc.dat");
}

TEST_F(ModuleStateTest, SetProfilePathFollowsTheGivenModule) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(kernel, path, MAX_PATH);
    std::string expected(path, n);
    expected = expected.substr(0, expected.rfind('\\') + 1) + "auvdc.dat";
    SetProfilePath(kernel);
    EXPECT_EQ(ProfilePath, expected);
}

// The last shut-down frees every slotted module and empties the slots.
TEST_F(ModuleStateTest, LastShutdownReleasesAndEmptiesSlots) {
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    ASSERT_EQ(GetModuleHandleA(kPlugin), nullptr);
    PlugInSlots[1] = LoadLibraryA(kPlugin);
    PlugInSlots[2] = LoadLibraryA(kPlugin);
    ASSERT_NE(PlugInSlots[1], nullptr);
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    AuSrvcShutdown();
    EXPECT_NE(GetModuleHandleA(kPlugin), nullptr);  // not the last one
    AuSrvcShutdown();
    EXPECT_EQ(GetModuleHandleA(kPlugin), nullptr);
    for (HMODULE slot : PlugInSlots) EXPECT_EQ(slot, nullptr);
}

// Modules slotted before the first start-up are forgotten by it, not released.
TEST_F(ModuleStateTest, FirstStartupForgetsEarlierSlots) {
    PlugInSlots[1] = LoadLibraryA(kPlugin);
    ASSERT_NE(PlugInSlots[1], nullptr);
    HMODULE module = PlugInSlots[1];
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    EXPECT_EQ(PlugInSlots[1], nullptr);
    AuSrvcShutdown();
    EXPECT_EQ(GetModuleHandleA(kPlugin), module);
    FreeLibrary(module);
}

TEST_F(ModuleStateTest, EntryPointOnlyStoresInstanceOnAttach) {
    HINSTANCE mine = ModuleInstance;
    HINSTANCE other = reinterpret_cast<HINSTANCE>(0x4560000);
    for (DWORD reason : {DLL_PROCESS_DETACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH}) {
        EXPECT_TRUE(DllMain(other, reason, nullptr));
        EXPECT_EQ(ModuleInstance, mine);
    }
    EXPECT_TRUE(DllMain(other, DLL_PROCESS_ATTACH, nullptr));
    EXPECT_EQ(ModuleInstance, other);
    EXPECT_EQ(StartupCount, -1);
    EXPECT_EQ(MainWindow.load(), nullptr);
}
