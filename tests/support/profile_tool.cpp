#include "support/profile_tool.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/files.h"

namespace testing_support {
namespace {

// The quoting that the C runtime's command-line parser undoes.
std::string Quote(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

HANDLE Inheritable(const std::string& path) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ToolRun RunProfileTool(const std::vector<std::string>& arguments, const std::string& directory) {
    ToolRun run;
    const std::string exe = ExeDirectory() + "ausrvc-profile.exe";
    std::string commandLine = Quote(exe);
    for (const std::string& a : arguments) commandLine += " " + Quote(a);

    // Files rather than pipes: nothing can block however much the tool writes.
    TempDir capture;
    HANDLE out = Inheritable(capture.File("out"));
    HANDLE err = Inheritable(capture.File("err"));
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    // Under heavy load Wine now and then fails to start a process at all, with its internal
    // error: that start says nothing about the tool, so it is made again (at most twice), and
    // said on standard error.
    BOOL started = FALSE;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        started =
            CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                           directory.empty() ? nullptr : directory.c_str(), &startup, &process);
        if (started || GetLastError() != ERROR_INTERNAL_ERROR || attempt == 3) break;
        std::fprintf(stderr, "profile tool: start %d failed with error %u; starting again\n",
                     attempt, static_cast<unsigned>(ERROR_INTERNAL_ERROR));
    }
    const DWORD startError = GetLastError();
    CloseHandle(out);
    CloseHandle(err);
    if (!started) {
        ADD_FAILURE() << "cannot start " << exe << ": error " << startError;
        return run;
    }
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &run.exitCode);
    } else {
        ADD_FAILURE() << "the tool did not finish: " << commandLine;
        TerminateProcess(process.hProcess, 1);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    run.out = ReadFileBytes(capture.File("out"));
    run.err = ReadFileBytes(capture.File("err"));
    return run;
}

}  // namespace testing_support
