/* KeyAccess.exe read-only|writable <key below HKEY_CURRENT_USER>: gives the
 * key a DACL that lets the current user only read it, or everything again, in
 * the 64-bit registry view. The installer check makes a plugin key unwritable
 * with it, so that a re-install's registration is refused. */
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

static PSID currentUser(void) {
    static BYTE buffer[256];
    HANDLE token = NULL;
    DWORD size = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return NULL;
    BOOL ok = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    return ok ? ((TOKEN_USER *)buffer)->User.Sid : NULL;
}

int wmain(int argc, wchar_t **argv) {
    if (argc != 3 || (wcscmp(argv[1], L"read-only") != 0 && wcscmp(argv[1], L"writable") != 0)) {
        fprintf(stderr, "usage: KeyAccess read-only|writable KEY\n");
        return 2;
    }
    const DWORD allowed = wcscmp(argv[1], L"read-only") == 0 ? KEY_READ : KEY_ALL_ACCESS;
    PSID user = currentUser();
    BYTE aclBuffer[512];
    ACL *acl = (ACL *)aclBuffer;
    SECURITY_DESCRIPTOR descriptor;
    if (user == NULL || !InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, allowed, user) ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE)) {
        fprintf(stderr, "KeyAccess: cannot build the DACL (%lu)\n", GetLastError());
        return 1;
    }
    HKEY key = NULL;
    LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, argv[2], 0, WRITE_DAC | KEY_WOW64_64KEY, &key);
    if (status == ERROR_SUCCESS) {
        status = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor);
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
        fprintf(stderr, "KeyAccess: cannot set the DACL of %ls (%ld)\n", argv[2], status);
        return 1;
    }
    return 0;
}
