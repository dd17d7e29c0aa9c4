/*
 * Another process on the desktop: posts the library's reserved numbers, with parameters of
 * its own choosing, to the windows and threads named on its command line, as
 * "outside_poster <window> <thread> ..." (both in hexadecimal). Exits 0 once every post
 * was accepted.
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include "ausrvc.h"

int main(int argc, char** argv) {
    static const LPARAM junk[] = {0, 0x10, -1, (LPARAM)0xDEADBEEF, (LPARAM)0x7FFE0000};
    int failed = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        HWND window = (HWND)(uintptr_t)strtoull(argv[i], NULL, 16);
        DWORD thread = (DWORD)strtoul(argv[i + 1], NULL, 16);
        for (size_t j = 0; j < sizeof junk / sizeof junk[0]; ++j) {
            for (WPARAM serial = 0; serial < 64; ++serial) {
                failed |= !PostMessageA(window, WM_AVSRVC_WORK, serial, junk[j]);
            }
        }
        failed |= !PostMessageA(window, WM_AVSRVC_QUIT, 0, 0);
        failed |= !PostThreadMessageA(thread, WM_AVSRVC_QUIT, 0, 0);
        failed |= !PostThreadMessageA(thread, WM_AVSRVC_QUIT, 1, 1);
    }
    if (failed) fprintf(stderr, "outside_poster: a post was refused\n");
    return failed;
}
