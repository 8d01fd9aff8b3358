/*
 * Reads a plugin key's path through a growing buffer and copies out the text before the first NUL,
 * so the buffer is free for reuse at once.
 */
#include "PluginPathReader.h"

#include <algorithm>
#include <vector>

#include "GrowingRead.h"
#include "RegistryLayout.h"

namespace plugreg {

Status readPluginPath(const RegistryKey& plugin, WideString& text, std::vector<CodeUnit>& buffer) {
    text.clear();
    DWORD units = 0;
    const Status status = readGrowing(buffer, kPluginPathReadUnits, units, [&](CodeUnit* data, DWORD& count, DWORD* required) {
        return plugin.queryPluginPath(data, count, required);
    });
    if (status != ERROR_SUCCESS) return status;
    // A NUL inside the data ends the text there.
    const auto end = std::find(buffer.begin(), buffer.begin() + units, u'\0');
    // With units 0, as for an empty value, the range is empty and so is the text.
    text.assign(buffer.begin(), end);
    return ERROR_SUCCESS;
}

}  // namespace plugreg
