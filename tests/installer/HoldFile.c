/* HoldFile.exe FILE MARKER: opens FILE with no sharing, so that no other
 * process can write or replace it, creates the file MARKER to say so, and
 * keeps FILE open until MARKER is deleted. The installer check holds an
 * installed plugin this way to make a re-install's copy fail. */
#include <windows.h>
#include <stdio.h>

int wmain(int argc, wchar_t **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: HoldFile FILE MARKER\n");
        return 2;
    }
    HANDLE held = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (held == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "HoldFile: cannot open %ls (%lu)\n", argv[1], GetLastError());
        return 1;
    }
    HANDLE marker = CreateFileW(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (marker == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "HoldFile: cannot create %ls (%lu)\n", argv[2], GetLastError());
        CloseHandle(held);
        return 1;
    }
    CloseHandle(marker);
    while (GetFileAttributesW(argv[2]) != INVALID_FILE_ATTRIBUTES) Sleep(50);
    CloseHandle(held);
    return 0;
}
