#pragma once
// Findings as people read them (one line each, ending in the code) and as
// JSON for scripts.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "Finding.h"

namespace plugreg::tool {

std::wstring findingLine(const Finding& finding);

// {code, severity, subject, message} and, for a file, {path, found, action}.
nlohmann::json findingJson(const Finding& finding);
nlohmann::json findingsJson(const std::vector<Finding>& findings);

// A JSON document as text for writeOut.
std::wstring jsonText(const nlohmann::json& document);

}  // namespace plugreg::tool
