#pragma once
// Text out of the tool: wide text to a console, UTF-8 to a pipe or a file.
// A write that does not arrive whole (a full disk, a closed pipe, no stream at
// all) is remembered, so that the exit status can say the output was lost.

#include <string>

namespace plugreg::tool {

// False when the text could not be written whole.
bool writeOut(const std::wstring& text);
bool writeError(const std::wstring& text);

// Whether any write to standard output or standard error failed so far.
bool outputFailed() noexcept;
bool errorOutputFailed() noexcept;

// While one lives, writeOut and writeError on its thread add their text to it
// instead of writing to the process's streams: a window runs a command and
// shows what it said. Captures nest; the innermost one collects.
class CapturedText {
public:
    CapturedText();
    ~CapturedText();
    CapturedText(const CapturedText&) = delete;
    CapturedText& operator=(const CapturedText&) = delete;

    const std::wstring& out() const { return out_; }
    const std::wstring& err() const { return err_; }

private:
    friend bool writeOut(const std::wstring& text);
    friend bool writeError(const std::wstring& text);
    std::wstring out_;
    std::wstring err_;
    CapturedText* outer_;
};

std::string toUtf8(const std::wstring& text);
// False when text is not valid UTF-8.
bool fromUtf8(const std::string& text, std::wstring& wide);
// False when text holds a lone surrogate, which UTF-8 cannot carry.
bool isWholeUtf16(const std::wstring& text);

}  // namespace plugreg::tool
