#pragma once
// Points this program's own import of a platform function at a replacement.
// Library code linked statically into the test program calls through that
// import, so a test can make the platform behave as it may but Wine does not
// (fail, or touch GetLastError). Other modules, the DLL among them, keep the
// real function.

#include <windows.h>

namespace testreg {

// Redirects `function` of `module` (such as "kernel32.dll") and returns the
// real entry; aborts when the program does not import it, since a test would
// then prove nothing.
void* redirectImport(const char* module, const char* function, const void* replacement);

}  // namespace testreg
