/*
 * Chooses a decoder by the first bytes of the file and hands back UTF-8 or the place of the first
 * fault. UTF-16 with a byte-order mark is converted by utf16ToUtf8; everything else must pass
 * checkUtf8 and is then copied unchanged, less its mark. Both walk the bytes with a Position that
 * moves on only after a character is accepted, so a problem names the character that failed.
 */
#include "FileEncoding.h"

#include <cstdint>

namespace plugreg::tool {

namespace {

// Where a reading stands, in lines and characters.
class Position {
public:
    void step(char32_t character) {
        if (character == U'\n') {
            ++line_;
            column_ = 1;
        } else {
            ++column_;
        }
    }
    std::wstring text() const { return L"line " + std::to_wstring(line_) + L", column " + std::to_wstring(column_); }

private:
    std::size_t line_ = 1;
    std::size_t column_ = 1;
};

// Returns false so that a decoder can record the fault and give up in one statement.
bool stop(const Position& at, const wchar_t* reason, TextProblem& problem) {
    problem = TextProblem{at.text(), reason};
    return false;
}

// Expects a real character: utf16ToUtf8 joins surrogate pairs and refuses lone ones before it
// calls this. U+20AC takes the three-byte branch and becomes E2 82 AC.
void appendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool checkUtf8(const std::string& bytes, std::size_t from, TextProblem& problem) {
    // Counting starts after the byte-order mark, so the mark takes up no column.
    Position at;
    std::size_t i = from;
    while (i < bytes.size()) {
        const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
        const std::uint8_t lead = byte(i);
        std::size_t length = 0;
        char32_t c = 0;
        // The smallest character that needs this many bytes; a lower result is an overlong form.
        // E0 80 AF decodes to 0x2F, which is below 0x800 and is refused.
        char32_t least = 0;
        // The gaps between these ranges are deliberate: 80 to BF only continue a character, C0 and
        // C1 could only begin overlong forms, and F5 upwards would pass U+10FFFF.
        if (lead < 0x80) {
            length = 1, c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, c = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, c = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, c = lead & 0x07, least = 0x10000;
        } else {
            return stop(at, L"a byte that starts no UTF-8 character: the file is not UTF-8 (save it as UTF-8)", problem);
        }
        // Must come before the loop, which reads up to byte i + length - 1 without a check of its
        // own.
        if (i + length > bytes.size()) return stop(at, L"a UTF-8 character cut off at the end of the file", problem);
        for (std::size_t k = 1; k < length; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) {
                return stop(at, L"an incomplete UTF-8 character: the file is not UTF-8 (save it as UTF-8)", problem);
            }
            c = (c << 6) | (byte(i + k) & 0x3F);
        }
        // The lead byte alone does not settle these: F4 90 80 80 decodes to 0x110000, and ED A0 80
        // to the surrogate 0xD800.
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return stop(at, L"a byte sequence that is no valid UTF-8 character", problem);
        }
        at.step(c);
        i += length;
    }
    return true;
}

bool utf16ToUtf8(const std::string& bytes, bool bigEndian, std::string& text, TextProblem& problem) {
    Position at;
    // Reads two bytes, so the caller makes sure that k + 1 is still inside the file.
    const auto unitAt = [&](std::size_t k) {
        const auto first = static_cast<std::uint8_t>(bytes[k]);
        const auto second = static_cast<std::uint8_t>(bytes[k + 1]);
        return static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    };
    text.clear();
    text.reserve(bytes.size() / 2);
    // Skips the two bytes of the mark that utf8TextOf has already recognised.
    std::size_t i = 2;
    while (i < bytes.size()) {
        if (i + 1 >= bytes.size()) return stop(at, L"half a UTF-16 code unit at the end of the file", problem);
        const char16_t unit = unitAt(i);
        char32_t c = unit;
        i += 2;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // At the end of the file 0 stands in for the missing unit; it fails the range test
            // below, so a high surrogate in last place is reported as a lone one.
            const char16_t next = i + 1 < bytes.size() ? unitAt(i) : 0;
            if (next < 0xDC00 || next > 0xDFFF) return stop(at, L"a lone UTF-16 surrogate, which is no character", problem);
            // Each half gives ten bits: D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (next - 0xDC00);
            i += 2;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return stop(at, L"a lone UTF-16 surrogate, which is no character", problem);
        }
        appendUtf8(c, text);
        // A surrogate pair is one step, so columns count characters and not code units.
        at.step(c);
    }
    return true;
}

}  // namespace

// The text counts only when this returns true: a UTF-16 reading that fails midway leaves the part
// converted so far in it.
bool utf8TextOf(const std::string& bytes, std::string& text, TextProblem& problem) {
    // compare stops at the end of the bytes, so a file shorter than the mark simply does not
    // match.
    const auto startsWith = [&](const char* mark, std::size_t size) { return bytes.compare(0, size, mark, size) == 0; };
    if (startsWith("\xFF\xFE", 2)) return utf16ToUtf8(bytes, false, text, problem);
    if (startsWith("\xFE\xFF", 2)) return utf16ToUtf8(bytes, true, text, problem);
    const std::size_t from = startsWith("\xEF\xBB\xBF", 3) ? 3 : 0;
    // JSON starts with a character below U+0080; as UTF-16 one of its two bytes is 0.
    if (bytes.size() >= from + 2 && (bytes[from] == '\0') != (bytes[from + 1] == '\0')) {
        problem = TextProblem{L"line 1, column 1",
                              L"the file looks like UTF-16 without a byte-order mark; save it as UTF-8, or as UTF-16 "
                              L"with a byte-order mark"};
        return false;
    }
    if (!checkUtf8(bytes, from, problem)) return false;
    text.assign(bytes, from, std::string::npos);
    return true;
}

}  // namespace plugreg::tool
