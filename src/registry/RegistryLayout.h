#pragma once
// Where the plugin list lives and with which rights it is opened.

#include <windows.h>

#include "core/Status.h"
#include "core/WideString.h"

namespace plugreg {

// The root key below HKEY_CURRENT_USER. It ends in a backslash, so a plugin
// key's path is this followed directly by the plugin key name.
inline constexpr CodeUnit kPluginsRootPath[] = u"Software\\Quillmarsh\\QuillDeskCare\\FunctionalPlugins\\";
static_assert(sizeof(kPluginsRootPath) / sizeof(CodeUnit) - 1 == 52);

// The root's parent and its own name, for deleting a root that a failed
// registration created.
inline constexpr CodeUnit kPluginsRootParentPath[] = u"Software\\Quillmarsh\\QuillDeskCare";
inline constexpr CodeUnit kPluginsRootName[] = u"FunctionalPlugins";
static_assert(WideStringView(kPluginsRootParentPath).size() + 1 + WideStringView(kPluginsRootName).size() + 1 ==
                  WideStringView(kPluginsRootPath).size() &&
              WideStringView(kPluginsRootPath).substr(0, WideStringView(kPluginsRootParentPath).size()) ==
                  kPluginsRootParentPath &&
              WideStringView(kPluginsRootPath).substr(WideStringView(kPluginsRootParentPath).size() + 1,
                                                      WideStringView(kPluginsRootName).size()) == kPluginsRootName);

inline constexpr CodeUnit kPluginsSeqValueName[] = u"PluginsSeq";
inline constexpr CodeUnit kPluginPathValueName[] = u"PluginPath";

// Every access uses the 64-bit view, also from this 32-bit library.
inline constexpr REGSAM kRootReadAccess = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_WOW64_64KEY;
inline constexpr REGSAM kPluginReadAccess = KEY_QUERY_VALUE | KEY_WOW64_64KEY;
inline constexpr REGSAM kWriteAccess = KEY_WRITE | KEY_QUERY_VALUE | KEY_WOW64_64KEY;
inline constexpr REGSAM kViewBits = KEY_WOW64_32KEY | KEY_WOW64_64KEY;
// A registration reads the keys and the order list and writes both.
inline constexpr REGSAM kRegistrationRootAccess = kWriteAccess | KEY_ENUMERATE_SUB_KEYS;

static_assert(kRootReadAccess == 0x109 && kPluginReadAccess == 0x101 && kWriteAccess == 0x20107);

// First read sizes, in code units. Longer values are read again whole.
inline constexpr DWORD kPluginsSeqReadUnits = 8192;
inline constexpr DWORD kPluginPathReadUnits = 256;

// A buffer for the registry's longest key name, 255 code units, and its NUL.
inline constexpr DWORD kMaxKeyNameUnitsWithNul = 256;

// The platform's numbers behind the names the platform-free code uses.
static_assert(kStatusSuccess == ERROR_SUCCESS && kStatusFileNotFound == ERROR_FILE_NOT_FOUND &&
              kStatusAccessDenied == ERROR_ACCESS_DENIED && kStatusInvalidData == ERROR_INVALID_DATA &&
              kStatusInsufficientBuffer == ERROR_INSUFFICIENT_BUFFER && kStatusMoreData == ERROR_MORE_DATA &&
              kStatusNoMoreItems == ERROR_NO_MORE_ITEMS);
static_assert(kTypeString == REG_SZ && kTypeExpandString == REG_EXPAND_SZ && kTypeBinary == REG_BINARY &&
              kTypeDword == REG_DWORD && kTypeMultiString == REG_MULTI_SZ && kTypeNone == REG_NONE);

}  // namespace plugreg
