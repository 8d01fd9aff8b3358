#include "Diagnosis.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <optional>

#include "api/EnvironmentExpansion.h"
#include "core/OrderRules.h"
#include "core/PluginKeyName.h"
#include "core/StoredOrderList.h"
#include "core/ValueValidation.h"
#include "registry/GrowingRead.h"
#include "registry/RegistryKey.h"
#include "registry/RegistryLayout.h"
#include "registry/WideCast.h"

namespace plugreg::tool {

namespace {

// A value as stored: its type and its bytes, in a buffer of whole code units.
struct StoredValue {
    DWORD type = REG_NONE;
    DWORD byteLength = 0;
    std::vector<CodeUnit> units;
};

// Reads a value whole, whatever its type and size; nothing when it cannot be read.
std::optional<StoredValue> readStoredValue(HKEY key, const CodeUnit* name, Status& status) {
    StoredValue value;
    DWORD unitsRead = 0;
    status = readGrowing(value.units, 256, unitsRead, [&](CodeUnit* buffer, DWORD& count, DWORD* required) {
        value.byteLength = count * sizeof(CodeUnit);
        const Status read = RegQueryValueExW(key, asWide(name), nullptr, &value.type, reinterpret_cast<BYTE*>(buffer),
                                             &value.byteLength);
        // One unit more than the bytes need, so that an odd length still fits whole units.
        if (read == ERROR_MORE_DATA) *required = value.byteLength / sizeof(CodeUnit) + 1;
        return read;
    });
    if (status != ERROR_SUCCESS) return std::nullopt;
    return value;
}

std::wstring typeName(DWORD type) {
    switch (type) {
        case REG_NONE: return L"REG_NONE";
        case REG_SZ: return L"REG_SZ";
        case REG_EXPAND_SZ: return L"REG_EXPAND_SZ";
        case REG_BINARY: return L"REG_BINARY";
        case REG_DWORD: return L"REG_DWORD";
        case REG_DWORD_BIG_ENDIAN: return L"REG_DWORD_BIG_ENDIAN";
        case REG_LINK: return L"REG_LINK";
        case REG_MULTI_SZ: return L"REG_MULTI_SZ";
        case REG_QWORD: return L"REG_QWORD";
        default: return L"type " + std::to_wstring(type);
    }
}

std::wstring statusText(Status status) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&text), 0,
                                        nullptr);
    std::wstring message = length ? std::wstring(text, length) : L"error " + std::to_wstring(status);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.')) {
        message.pop_back();
    }
    return message;
}

bool sameIgnoringCase(const WideString& a, const WideString& b) {
    return CompareStringOrdinal(asWide(a.c_str()), static_cast<int>(a.size()), asWide(b.c_str()),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool fileExists(const WideString& path) {
    const DWORD attributes = GetFileAttributesW(asWide(path.c_str()));
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring quoted(const WideString& text) { return L"\"" + std::wstring(asWide(text.c_str()), text.size()) + L"\""; }

class Examiner {
public:
    Diagnosis run();

private:
    void add(const char* code, const WideString& subject, const std::wstring& message) {
        diagnosis_.findings.push_back(Finding{code, std::wstring(asWide(subject.c_str()), subject.size()), message});
    }
    std::vector<WideString> allSubKeyNames();
    void examinePluginKey(const WideString& name);
    std::optional<PluginSeq> examineOrderList(bool anyKeys);
    void compareOrderWithKeys(const PluginSeq& order, const std::vector<WideString>& keys);

    RegistryKey root_;
    Diagnosis diagnosis_;
    PluginPathMap paths_;
};

std::vector<WideString> Examiner::allSubKeyNames() {
    // Room for names longer than the registry's limit, which Wine accepts.
    std::vector<CodeUnit> name(32768);
    std::vector<WideString> names;
    for (DWORD index = 0;; ++index) {
        DWORD length = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(root_.handle(), index, asWide(name.data()), &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name.data(), length);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void Examiner::examinePluginKey(const WideString& name) {
    if (name.compare(0, kPluginKeyPrefix.size(), kPluginKeyPrefix) != 0) {
        add("foreign-key", name,
            L"subkey " + quoted(name) + L" lacks the \"plugin.\" prefix: no plugin path names it, yet it is counted "
            L"and a registration puts it into the order list");
    }
    RegistryKey plugin;
    const Status opened = plugin.open(root_.handle(), name.c_str(), kPluginReadAccess);
    if (opened != ERROR_SUCCESS) {
        add("key-unreadable", name, L"plugin key " + quoted(name) + L" cannot be opened for reading (" +
                                        statusText(opened) + L"), so it is not listed");
        return;
    }
    Status status = ERROR_SUCCESS;
    const std::optional<StoredValue> value = readStoredValue(plugin.handle(), kPluginPathValueName, status);
    const std::wstring subject = L"plugin key " + quoted(name);
    if (!value) {
        add("path-missing", name,
            subject + (status == ERROR_FILE_NOT_FOUND ? L" has no PluginPath value" : L": PluginPath cannot be read (" + statusText(status) + L")") +
                L", so it is not listed");
        return;
    }
    std::uint32_t units = 0;
    if (validatePluginPathValue(value->type, value->units.data(), value->byteLength, units) != kStatusSuccess) {
        if (value->type != REG_SZ && value->type != REG_EXPAND_SZ) {
            add("path-type", name, subject + L": PluginPath is of type " + typeName(value->type) +
                                       L", not REG_SZ or REG_EXPAND_SZ, so it is not listed");
        } else {
            add("path-unterminated", name,
                subject + L": PluginPath " + (value->byteLength % 2 ? L"has an odd number of bytes" : L"is not terminated by a NUL") +
                    L", so it is not listed");
        }
        return;
    }
    const auto end = std::find(value->units.begin(), value->units.begin() + units, u'\0');
    const WideString text(value->units.begin(), end);
    if (text.empty()) {
        add("path-empty", name, subject + L": PluginPath is empty, so it is not listed");
        return;
    }
    if (units > 0 && text.size() < units - 1) {
        add("path-cut", name, subject + L": PluginPath holds a NUL inside; only " + quoted(text) + L" is used");
    }
    const ExpandedPath expansion = expandEnvironment(text);
    if (expansion.status == ExpansionStatus::TooLong) {
        add("path-too-long-expanded", name, subject + L": PluginPath " + quoted(text) + L" expands to more than Windows can expand whole (" +
                std::to_wstring(kExpansionLimitUnits - 1) + L" code units), so it is not listed");
        return;
    }
    if (expansion.status != ExpansionStatus::Expanded || expansion.path.empty()) {
        add("path-unexpandable", name, subject + L": PluginPath " + quoted(text) + L" cannot be expanded, so it is not listed");
        return;
    }
    const WideString& expanded = expansion.path;
    paths_[name] = expanded;
    if (!fileExists(expanded)) {
        add("file-missing", name, subject + L": its path " + quoted(expanded) + L" names no existing file");
    }
}

std::optional<PluginSeq> Examiner::examineOrderList(bool anyKeys) {
    Status status = ERROR_SUCCESS;
    const std::optional<StoredValue> value = readStoredValue(root_.handle(), kPluginsSeqValueName, status);
    const WideString subject = u"PluginsSeq";
    const std::wstring consequence = L": no plugin is listed until the next registration rebuilds it";
    if (!value) {
        if (status != ERROR_FILE_NOT_FOUND) {
            add("order-unreadable", subject, L"the order list PluginsSeq cannot be read (" + statusText(status) + L")" + consequence);
        } else if (anyKeys) {
            add("order-absent", subject, L"the order list PluginsSeq is missing" + consequence);
        }
        return std::nullopt;
    }
    std::uint32_t units = 0;
    if (validateOrderListValue(value->type, value->units.data(), value->byteLength, units) != kStatusSuccess) {
        if (value->type != REG_MULTI_SZ) {
            add("order-type", subject,
                L"the order list PluginsSeq is of type " + typeName(value->type) + L", not REG_MULTI_SZ" + consequence);
        } else {
            add("order-malformed", subject,
                L"the order list PluginsSeq is malformed (empty, of an odd length, or not ended by two NULs)" + consequence);
        }
        return std::nullopt;
    }
    return decodeOrderList(WideStringView(value->units.data(), units));
}

void Examiner::compareOrderWithKeys(const PluginSeq& order, const std::vector<WideString>& keys) {
    const PluginKeySet keySet(keys.begin(), keys.end());
    std::map<WideString, std::size_t> occurrences;
    for (const WideString& entry : order) ++occurrences[entry];

    PluginKeySet reported;
    for (const WideString& entry : order) {
        if (!reported.insert(entry).second) continue;
        const std::size_t times = occurrences[entry];
        if (keySet.count(entry) == 0) {
            const auto sameName = std::find_if(keys.begin(), keys.end(),
                                               [&](const WideString& key) { return sameIgnoringCase(key, entry); });
            if (sameName != keys.end()) {
                add("case-mismatch", entry, L"order-list entry " + quoted(entry) + L" differs from plugin key " +
                                                quoted(*sameName) + L" only in letter case, so it is not listed");
            } else {
                add("stale-entry", entry, L"order-list entry " + quoted(entry) + L" names no plugin key");
            }
        }
        if (times > 1) {
            add("repeated-entry", entry, L"order-list entry " + quoted(entry) + L" stands " + std::to_wstring(times) +
                                             L" times, so its plugin is listed " + std::to_wstring(times) + L" times");
        }
    }
    for (const WideString& key : keys) {
        if (occurrences.count(key) == 0) {
            add("unlisted-key", key, L"plugin key " + quoted(key) + L" is not named by the order list, so it is not listed");
        }
    }
}

Diagnosis Examiner::run() {
    const Status opened = root_.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess);
    if (opened == ERROR_FILE_NOT_FOUND) return diagnosis_;
    diagnosis_.rootPresent = true;
    if (opened != ERROR_SUCCESS) {
        add("root-unreadable", kPluginsRootPath, L"the plugin list cannot be opened for reading (" + statusText(opened) + L")");
        return diagnosis_;
    }

    std::vector<WideString> keys;
    for (const WideString& name : allSubKeyNames()) {
        if (name.size() > kMaxKeyNameUnits) {
            add("name-too-long", name,
                L"subkey of " + std::to_wstring(name.size()) + L" code units has a name longer than the registry's " +
                    std::to_wstring(kMaxKeyNameUnits) + L", so the library passes over it");
            continue;
        }
        keys.push_back(name);
        examinePluginKey(name);
    }
    diagnosis_.pluginKeys = keys.size();

    const std::optional<PluginSeq> order = examineOrderList(!keys.empty());
    if (order) {
        compareOrderWithKeys(*order, keys);
        diagnosis_.listedPaths = assembleListing(*order, paths_).size();
    }
    return diagnosis_;
}

}  // namespace

Diagnosis diagnosePluginTree() { return Examiner().run(); }

}  // namespace plugreg::tool
