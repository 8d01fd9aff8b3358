#include "FileNamePart.h"

namespace plugreg {

namespace {

bool isSeparator(CodeUnit unit) noexcept { return unit == u'\\' || unit == u'/'; }

WideStringView untilNul(WideStringView path) noexcept {
    const std::size_t nul = path.find(u'\0');
    return nul == WideStringView::npos ? path : path.substr(0, nul);
}

}  // namespace

std::size_t fileNamePartStart(WideStringView path) noexcept {
    const WideStringView text = untilNul(path);
    std::size_t start = 0;
    for (std::size_t at = 0; at + 1 < text.size(); ++at) {
        // A separator or a drive's colon starts a new part, unless another
        // separator follows it: "a\\b" and "a\" keep "a\\b" and "a\" whole.
        if ((isSeparator(text[at]) || text[at] == u':') && !isSeparator(text[at + 1])) start = at + 1;
    }
    return start;
}

WideStringView fileNamePart(WideStringView path) noexcept {
    const WideStringView text = untilNul(path);
    return text.substr(fileNamePartStart(text));
}

}  // namespace plugreg
