/*
 * Turns plugin entries into JSON text and such text back into checked entries. Reading takes three
 * steps that must keep their order: ShapeCheck counts through the raw text without building
 * anything, the JSON library then builds the document, and Checker tests its header and each
 * plugin. Problems gather in the PluginFile that is returned, and a single one empties its
 * entries, so a caller gets the whole file or nothing to import. The rules for one entry stand
 * apart in entryIsImportable, which needs no JSON.
 */
#include "PluginFile.h"

#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "Console.h"
#include "KeyNameWords.h"
#include "ToolText.h"
#include "api/PathNames.h"
#include "core/KeyNameCase.h"
#include "core/PluginKeyName.h"

namespace plugreg::tool {

namespace {

// Writer and reader share these two values: renderPluginFile stores them and Checker demands them
// exactly, so raising the version makes files written before unreadable unless Checker learns to
// take both.
constexpr const char* kFormat = "plugreg-plugins";
constexpr int kVersion = 1;

std::string utf8(const WideString& text) { return toUtf8(wide(text)); }

// Empty when the bytes are not valid UTF-8, which is distinct from an empty text.
std::optional<WideString> unitsOf(const std::string& text) {
    std::wstring wideText;
    if (!fromUtf8(text, wideText)) return std::nullopt;
    return codeUnits(wideText);
}

// The parser's own wording without its prefix: "line 3, column 5: ...".
std::wstring parseErrorText(const std::exception& error) {
    std::string what = error.what();
    const std::string marker = "parse error at ";
    const std::size_t at = what.find(marker);
    if (at != std::string::npos) what = what.substr(at + marker.size());
    std::wstring text;
    // The library's message can quote bytes it has just read, and these need not be valid UTF-8; a
    // fixed word stands in then.
    return fromUtf8(what, text) ? text : L"malformed";
}

// At most this many JSON values of any kind: ten for each plugin, twice what
// an exported file needs.
constexpr std::size_t kMaxJsonValues = 10 * kMaxPluginFileEntries;

// A first pass over the text that builds nothing and stops at the first bound
// passed: the JSON library frees a big document with an allocation of its own
// that, failing, would end the process, so no document beyond the bounds is
// ever built.
class ShapeCheck final : public nlohmann::json::json_sax_t {
public:
    // Fits is the starting value and stays unless a handler stops the parse, so the verdict means
    // something only after sax_parse has returned.
    enum class Verdict { Fits, Malformed, TooManyPlugins, TooManyValues };

    Verdict verdict() const noexcept { return verdict_; }
    const std::wstring& parseError() const noexcept { return parseError_; }

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    // The flag is read here, before open() calls value(), which clears it.
    bool start_array(std::size_t) override { return open(pluginsComesNext_); }
    bool end_array() override { return close(); }
    // Keys are not counted as values. Depth 1 is the inside of the top-level object, so a
    // "plugins" member deeper down does not start the plugin count.
    bool key(string_t& name) override {
        // The plugins array is the top-level object's member "plugins".
        pluginsComesNext_ = depth_ == 1 && name == "plugins";
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        verdict_ = Verdict::Malformed;
        parseError_ = parseErrorText(error);
        return false;
    }

private:
    // Every scalar and every opening container passes through here once. In
    // {"plugins":[{"name":"a"}]} the outer object, the array, the inner object and the string make
    // four values, but only the inner object is met at the array's own depth and counts as a
    // plugin.
    bool value() {
        pluginsComesNext_ = false;
        if (++values_ > kMaxJsonValues) return stop(Verdict::TooManyValues);
        if (pluginsDepth_ != 0 && depth_ == pluginsDepth_ && ++plugins_ > kMaxPluginFileEntries) {
            return stop(Verdict::TooManyPlugins);
        }
        return true;
    }
    // The container counts as a value of its parent, so value() must run before the depth grows;
    // otherwise the plugins array would count itself as its first plugin.
    bool open(bool isPlugins) {
        if (!value()) return false;
        ++depth_;
        if (isPlugins) pluginsDepth_ = depth_;
        return true;
    }
    // Leaving the plugins array ends the plugin count but does not reset it: should the member
    // occur twice, the elements of both arrays add up to one total.
    bool close() {
        if (depth_ == pluginsDepth_) pluginsDepth_ = 0;
        --depth_;
        return true;
    }
    // Returning false from a handler makes the parser give up at once, so the rest of an oversized
    // text is never read.
    bool stop(Verdict verdict) {
        verdict_ = verdict;
        return false;
    }

    Verdict verdict_ = Verdict::Fits;
    std::wstring parseError_;
    std::size_t values_ = 0;
    std::size_t plugins_ = 0;
    std::size_t depth_ = 0;
    std::size_t pluginsDepth_ = 0;  // the depth of the plugins array's elements' container, 0 outside it
    bool pluginsComesNext_ = false;
};

// Tests the built document and fills the PluginFile it refers to, which must outlive it. A wrong
// header ends the check with one problem, while a wrong entry does not keep the later ones from
// being tested.
class Checker {
public:
    explicit Checker(PluginFile& file) : file_(file) {}

    void check(const nlohmann::json& document) {
        if (!document.is_object()) return problem(L"the file", L"it is not a JSON object");
        const auto format = document.find("format");
        if (format == document.end() || !format->is_string() || format->get<std::string>() != kFormat) {
            return problem(L"\"format\"", L"it must be \"plugreg-plugins\": this is not a file that 'plugreg export' wrote");
        }
        const auto version = document.find("version");
        // The type is tested before the value is taken, because get() would convert a number such
        // as 1.5 to 1 and throw for a text.
        if (version == document.end() || !version->is_number_integer() || version->get<long long>() != kVersion) {
            return problem(L"\"version\"", L"this tool reads version 1 only");
        }
        const auto plugins = document.find("plugins");
        if (plugins == document.end() || !plugins->is_array()) {
            return problem(L"\"plugins\"", L"it must be an array of plugins");
        }
        for (std::size_t index = 0; index < plugins->size(); ++index) checkEntry(index, (*plugins)[index]);
    }

private:
    void problem(std::wstring where, std::wstring reason) {
        file_.problems.add(PluginFileProblem{std::move(where), std::move(reason)});
    }

    // Reports the first fault of an entry and leaves it there, so each entry adds either one
    // problem or one element to the entries. The optional members keep the defaults of
    // PluginFileEntry when absent.
    void checkEntry(std::size_t index, const nlohmann::json& item) {
        std::wstring where = L"plugins[" + std::to_wstring(index) + L"]";
        if (!item.is_object()) return problem(where, L"it is not an object with a name and a path");
        const auto name = item.find("name");
        const auto path = item.find("path");
        if (name == item.end() || !name->is_string()) return problem(where, L"it has no \"name\" text");
        if (path == item.end() || !path->is_string()) return problem(where, L"it has no \"path\" text");
        PluginFileEntry entry;
        const std::optional<WideString> nameUnits = unitsOf(name->get<std::string>());
        const std::optional<WideString> pathUnits = unitsOf(path->get<std::string>());
        if (!nameUnits || !pathUnits) return problem(where, L"its text is not valid UTF-8");
        entry.name = *nameUnits;
        entry.path = *pathUnits;
        where += L" (" + inQuotes(entry.name) + L")";

        const auto type = item.find("type");
        if (type != item.end()) {
            // A value that is not a text becomes an empty one, which the comparison below refuses
            // with the same message.
            const std::string text = type->is_string() ? type->get<std::string>() : std::string();
            if (text != "REG_SZ" && text != "REG_EXPAND_SZ") {
                return problem(where, L"\"type\" must be \"REG_SZ\" or \"REG_EXPAND_SZ\"");
            }
            entry.type = text == "REG_SZ" ? L"REG_SZ" : L"REG_EXPAND_SZ";
        }
        const auto listed = item.find("listed");
        if (listed != item.end()) {
            if (!listed->is_boolean()) return problem(where, L"\"listed\" must be true or false");
            entry.listed = listed->get<bool>();
        }
        const auto matches = item.find("nameMatchesPath");
        if (matches != item.end()) {
            if (!matches->is_boolean()) return problem(where, L"\"nameMatchesPath\" must be true or false");
            entry.nameMatchesPath = matches->get<bool>();
        }

        std::wstring reason;
        if (!entryIsImportable(entry.name, entry.path, entry.nameMatchesPath, reason)) return problem(where, reason);
        // Names that differ only in case name the same registry key, so the upper-case form
        // decides what is a duplicate. Only entries that passed the tests above are remembered: if
        // plugins[0] was refused, the same name at plugins[1] is not called a repetition.
        const WideString identity = upperCaseKeyName(entry.name);
        const auto [earlier, fresh] = firstIndexOf_.emplace(identity, index);
        if (!fresh) {
            return problem(where, L"the plugin stands already at plugins[" + std::to_wstring(earlier->second) + L"]");
        }
        file_.entries.push_back(std::move(entry));
    }

    PluginFile& file_;
    std::map<WideString, std::size_t> firstIndexOf_;
};

}  // namespace

// Tests run from the path to the name, and the first failure sets the reason; on success the
// reason is left as it was.
bool entryIsImportable(const WideString& name, const WideString& path, bool nameMatchesPath, std::wstring& reason) {
    // This must come first: the path is later handed over as a C string, which would end at the
    // first NUL and hide the rest from the test.
    if (name.find(u'\0') != WideString::npos || path.find(u'\0') != WideString::npos) {
        reason = L"it holds a NUL character, which no key name or stored path can";
        return false;
    }
    const std::wstring pathText = wide(path);
    const std::wstring refused = whyRegistrationRefusesPath(pathText);
    if (!refused.empty()) {
        reason = L"registration refuses its path: " + refused;
        return false;
    }
    // The path must yield a key name even when nameMatchesPath is false; that flag waives only the
    // comparison with the entry's own name at the end.
    const std::optional<WideString> keyName = pluginKeyNameFromPath(pathText.c_str());
    if (!keyName) {
        reason = L"registration refuses its path: " + whyPathHasNoKeyName(pathText);
        return false;
    }
    // The prefix alone, "plugin." with nothing after it, is refused as well.
    if (!hasPluginKeyPrefix(name) || name.size() == kPluginKeyPrefix.size()) {
        reason = L"its name is no plugin key name: \"plugin.\" and a file name";
        return false;
    }
    if (name.size() > kMaxKeyNameUnits) {
        reason = L"its name has " + std::to_wstring(name.size()) + L" code units, more than the registry's " +
                 std::to_wstring(kMaxKeyNameUnits) + L" for a key name";
        return false;
    }
    if (name.find(u'\\') != WideString::npos) {
        reason = L"its name holds a backslash, which no key name can";
        return false;
    }
    // Compared as key names rather than unit by unit.
    if (nameMatchesPath && !sameKeyName(*keyName, name)) {
        reason = L"its name differs from " + inQuotes(*keyName) +
                 L", the key name that its path gives; an entry meant so says \"nameMatchesPath\": false";
        return false;
    }
    return true;
}

std::string renderPluginFile(const std::vector<PluginFileEntry>& entries) {
    // ordered_json keeps the members in the order they are added, where plain json would sort them
    // by name.
    nlohmann::ordered_json plugins = nlohmann::ordered_json::array();
    for (const PluginFileEntry& entry : entries) {
        nlohmann::ordered_json item;
        item["name"] = utf8(entry.name);
        item["path"] = utf8(entry.path);
        item["type"] = toUtf8(entry.type);
        item["listed"] = entry.listed;
        // Written only when false, so reading must take an absent member as true for a file to
        // come back unchanged.
        if (!entry.nameMatchesPath) item["nameMatchesPath"] = false;
        plugins.push_back(std::move(item));
    }
    nlohmann::ordered_json document;
    document["format"] = kFormat;
    document["version"] = kVersion;
    document["plugins"] = std::move(plugins);
    return document.dump(2) + "\n";
}

// Bad input comes back as problems with no entries, starting with the first step that fails.
PluginFile parsePluginFile(const std::string& text) {
    PluginFile file;
    const auto problem = [&file](const std::wstring& where, const std::wstring& reason) {
        file.problems.add(PluginFileProblem{where, reason});
        return file;
    };
    // A byte-order mark, as some editors write, is not part of the JSON.
    const std::string bom = "\xEF\xBB\xBF";
    // compare() clamps to the text's length, so a text shorter than the mark, even an empty one,
    // simply does not match. Both passes start from this position and thus read the same bytes.
    const auto begin = text.begin() + (text.compare(0, bom.size(), bom) == 0 ? bom.size() : 0);

    ShapeCheck shape;
    (void)nlohmann::json::sax_parse(begin, text.end(), &shape);
    switch (shape.verdict()) {
        case ShapeCheck::Verdict::Fits: break;
        case ShapeCheck::Verdict::Malformed:
            return problem(L"the file", L"it is not valid JSON (" + shape.parseError() + L")");
        case ShapeCheck::Verdict::TooManyPlugins:
            return problem(L"\"plugins\"", L"it lists more than " + withThousands(kMaxPluginFileEntries) +
                                                 L" plugins, the most that import takes");
        case ShapeCheck::Verdict::TooManyValues:
            return problem(L"the file", L"it holds more than " + withThousands(kMaxJsonValues) +
                                            L" JSON values, far more than " + withThousands(kMaxPluginFileEntries) +
                                            L" plugins need");
    }
    // Reached only with a text that parsed in full within both bounds, which keeps the document
    // built here small enough.
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(begin, text.end());
    } catch (const nlohmann::json::parse_error& error) {
        return problem(L"the file", L"it is not valid JSON (" + parseErrorText(error) + L")");
    }
    Checker(file).check(document);
    // Good entries may already have been stored before or after a bad one; clearing them prevents
    // a partial import.
    if (!file.problems.empty()) file.entries.clear();
    return file;
}

}  // namespace plugreg::tool
