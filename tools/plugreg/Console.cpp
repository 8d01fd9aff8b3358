/*
 * Writes wide text to the standard streams and converts between UTF-16 and UTF-8. writeOut and
 * writeError give the text to the capture of their thread if there is one, otherwise to writeTo,
 * which tells a console from a pipe or file and leaves partial writes to writeAll. A failed write
 * sets a flag for its stream that is not cleared again, so it can be asked for at the very end.
 */
#include "Console.h"

#include <windows.h>

#include <algorithm>

namespace plugreg::tool {

namespace {

bool outFailed = false;
bool errFailed = false;
thread_local CapturedText* capture = nullptr;

// WriteFile and WriteConsoleW may take part of the text: go on until all of it
// is written or a step writes nothing.
template <typename Unit, typename WriteStep>
bool writeAll(const Unit* data, std::size_t count, WriteStep&& step) {
    // One step writes at most this much, so that the count fits a DWORD.
    constexpr std::size_t kStepUnits = 1 << 20;
    while (count > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min(count, kStepUnits));
        DWORD written = 0;
        // A step that reports success but wrote nothing must end the loop, or it would run
        // forever.
        if (!step(data, chunk, written) || written == 0) return false;
        data += written;
        count -= std::min<std::size_t>(written, count);
    }
    return true;
}

bool writeTo(DWORD which, const std::wstring& text) {
    if (text.empty()) return true;
    HANDLE stream = GetStdHandle(which);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    // Succeeds only for a console, so it serves as the test; a pipe or file falls through to the
    // UTF-8 path.
    if (GetConsoleMode(stream, &mode)) {
        return writeAll(text.data(), text.size(), [&](const wchar_t* data, DWORD units, DWORD& written) {
            return WriteConsoleW(stream, data, units, &written, nullptr) != FALSE;
        });
    }
    // Converted a piece at a time, so that a long report needs no second copy
    // of itself; a piece never ends between the two halves of a surrogate pair.
    constexpr std::size_t kPieceUnits = 1 << 16;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t units = std::min(kPieceUnits, text.size() - at);
        const wchar_t last = text[at + units - 1];
        // With more text to come, a first half at the end waits for the next piece: 65536 units
        // become 65535. Converted apart, each half would turn into a replacement character.
        if (at + units < text.size() && last >= 0xD800 && last <= 0xDBFF) --units;
        const std::string utf8 = toUtf8(text.substr(at, units));
        const bool written = writeAll(utf8.data(), utf8.size(), [&](const char* data, DWORD bytes, DWORD& done) {
            return WriteFile(stream, data, bytes, &done, nullptr) != FALSE;
        });
        if (!written) return false;
        at += units;
    }
    return true;
}

}  // namespace

// Each capture remembers the one before it and puts it back when destroyed, so captures must end
// in reverse order and on the thread that made them.
CapturedText::CapturedText() : outer_(capture) { capture = this; }
CapturedText::~CapturedText() { capture = outer_; }

bool writeOut(const std::wstring& text) {
    if (capture) {
        // Captured text cannot be lost, so the failure flags stay as they are.
        capture->out_ += text;
        return true;
    }
    const bool written = writeTo(STD_OUTPUT_HANDLE, text);
    if (!written) outFailed = true;
    return written;
}

bool writeError(const std::wstring& text) {
    if (capture) {
        capture->err_ += text;
        return true;
    }
    const bool written = writeTo(STD_ERROR_HANDLE, text);
    if (!written) errFailed = true;
    return written;
}

bool outputFailed() noexcept { return outFailed; }
bool errorOutputFailed() noexcept { return errFailed; }

std::string toUtf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    // The first call measures and the second fills. The length is passed, so a NUL inside the text
    // is carried along and none is added.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

bool fromUtf8(const std::string& text, std::wstring& wide) {
    wide.clear();
    if (text.empty()) return true;
    // The flag makes invalid bytes fail with size 0 instead of being replaced; `wide` is then left
    // empty.
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
    if (size == 0) return false;
    wide.resize(static_cast<std::size_t>(size));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return true;
}

bool isWholeUtf16(const std::wstring& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A first half needs a second half right after it, and the pair is passed over as one:
            // D83D DE00 is whole, while either unit alone is not.
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace plugreg::tool
