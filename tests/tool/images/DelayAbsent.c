/* A plugin that delay-loads a DLL that exists nowhere; built with clang-cl and
   lld-link, which write the delay-load import directory. Nothing calls into it,
   so the delay-load helper here is never run. */
__declspec(dllimport) int absentFunction(void);

__declspec(dllexport) int callAbsent(void) { return absentFunction(); }

void *__stdcall __delayLoadHelper2(const void *descriptor, void **slot) {
    (void)descriptor;
    (void)slot;
    return 0;
}
