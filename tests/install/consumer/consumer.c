/*
 * A program outside the project, built against the installed SDK: it starts the library up
 * and shuts it down, and checks that the version resource of the DLL it loaded matches the
 * version macros of the header it was compiled with. Exits 1 when any check fails. It
 * includes ausrvc.h before <windows.h>, as many programs do.
 */
#include <ausrvc.h>
/* Included after ausrvc.h, <windows.h> must declare all it declares without it. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ShellExecuteA is declared by the full <windows.h> (shellapi.h), not by its lean form. */
typedef char FullWindowsHeaderDeclaresShellExecuteA[sizeof(&ShellExecuteA)];

static int failures;

static void Check(int ok, const char* what) {
    printf("%-6s %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) failures++;
}

static const char* StringValue(const void* info, const WORD* translation, const char* name) {
    char path[80];
    void* value = NULL;
    UINT length = 0;
    snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1],
             name);
    if (!VerQueryValueA(info, path, &value, &length) || length == 0) return NULL;
    return (const char*)value;
}

static void CheckVersionResource(const char* dllPath) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(dllPath, &ignored);
    Check(size != 0, "the DLL has a version resource");
    if (size == 0) return;
    void* info = malloc(size);
    if (info == NULL || !GetFileVersionInfoA(dllPath, 0, size, info)) {
        Check(0, "the version resource can be read");
        free(info);
        return;
    }

    void* block = NULL;
    UINT length = 0;
    if (VerQueryValueA(info, "\\", &block, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
        const VS_FIXEDFILEINFO* fixed = (const VS_FIXEDFILEINFO*)block;
        const DWORD high = MAKELONG(AUSRVC_VERSION_MINOR, AUSRVC_VERSION_MAJOR);
        const DWORD low = MAKELONG(0, AUSRVC_VERSION_PATCH);
        Check(fixed->dwSignature == VS_FFI_SIGNATURE, "fixed version record signature");
        Check(fixed->dwFileVersionMS == high && fixed->dwFileVersionLS == low,
              "file version is AUSRVC_VERSION_MAJOR.MINOR.PATCH.0");
        Check(fixed->dwProductVersionMS == high && fixed->dwProductVersionLS == low,
              "product version is AUSRVC_VERSION_MAJOR.MINOR.PATCH.0");
        Check(fixed->dwFileType == VFT_DLL, "file type is a DLL");
    } else {
        Check(0, "the version resource has a fixed version record");
    }

    const WORD* translation = NULL;
    if (VerQueryValueA(info, "\\VarFileInfo\\Translation", &block, &length) && length >= 4) {
        translation = (const WORD*)block;
    }
    Check(translation != NULL, "the version resource names its language and code page");
    if (translation != NULL) {
        static const struct {
            const char* name;
            const char* expected; /* NULL: any non-empty text */
        } kStrings[] = {
            {"FileVersion", AUSRVC_VERSION_STRING},
            {"ProductVersion", AUSRVC_VERSION_STRING},
            {"OriginalFilename", "ausrvc.dll"},
            {"InternalName", "ausrvc"},
            {"ProductName", "ausrvc"},
            {"FileDescription", NULL},
        };
        for (size_t i = 0; i < sizeof kStrings / sizeof kStrings[0]; ++i) {
            const char* value = StringValue(info, translation, kStrings[i].name);
            char what[160];
            snprintf(what, sizeof what, "%s is \"%s\"", kStrings[i].name,
                     value != NULL ? value : "(missing)");
            Check(value != NULL && value[0] != '\0' &&
                      (kStrings[i].expected == NULL || strcmp(value, kStrings[i].expected) == 0),
                  what);
        }
    }
    free(info);
}

int main(void) {
    printf("built against ausrvc %s\n", AUSRVC_VERSION_STRING);
    Check(AuSrvcStartup() == AUSRVC_OK, "AuSrvcStartup");
    Check(AuSrvcYieldToMain(NULL, 0, 0) == AUSRVC_FAILED, "a null callback is refused");
    Check(AuSrvcShutdown() == AUSRVC_OK, "AuSrvcShutdown");

    char path[MAX_PATH];
    HMODULE dll = GetModuleHandleA("ausrvc.dll");
    DWORD length = dll != NULL ? GetModuleFileNameA(dll, path, sizeof path) : 0;
    Check(length != 0 && length < sizeof path, "ausrvc.dll is loaded and has a path");
    if (length != 0 && length < sizeof path) {
        printf("loaded %s\n", path);
        CheckVersionResource(path);
    }

    if (failures != 0) {
        printf("%d check(s) failed\n", failures);
        return 1;
    }
    printf("all checks passed\n");
    return 0;
}
