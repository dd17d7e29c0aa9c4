// Runs the profile tool (ausrvc-profile.exe beside the test executable) and collects its
// exit code and output.
#ifndef AUSRVC_TESTS_SUPPORT_PROFILE_TOOL_H
#define AUSRVC_TESTS_SUPPORT_PROFILE_TOOL_H

#include <windows.h>

#include <string>
#include <vector>

namespace testing_support {

struct ToolRun {
    DWORD exitCode = 0xFFFFFFFF;  // stays so when the tool could not be started or hung
    std::string out;
    std::string err;
};

// Waits up to 60 s for the tool to finish. It runs in `directory` when one is given, else
// in the caller's current directory.
ToolRun RunProfileTool(const std::vector<std::string>& arguments,
                       const std::string& directory = std::string());

}  // namespace testing_support

#endif
