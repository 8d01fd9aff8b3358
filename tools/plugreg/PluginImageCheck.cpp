/*
 * Judges whether a plugin's file can load in the host and words each obstacle as a finding with
 * its cure. One ImageJudge serves one file: its run opens the file, has readImage classify it,
 * then tests from the coarsest question to the finest and returns at the first that fails. Only a
 * DLL built for the host's machine gets as far as the walk through its dependencies. Findings
 * gather in report_, which every path through run returns.
 */
#include "PluginImageCheck.h"

#include <windows.h>

#include "Console.h"
#include "ImageFile.h"
#include "ToolText.h"
#include "core/DependencyWalk.h"

namespace plugreg::tool {

namespace {

// Bytes that fromUtf8 refuses are widened one by one, so that a DLL name or problem text still
// appears in the message instead of vanishing.
std::wstring fromBytes(const std::string& utf8) {
    std::wstring text;
    return fromUtf8(utf8, text) ? text : std::wstring(utf8.begin(), utf8.end());
}

std::wstring machineWords(std::uint16_t machine) { return fromBytes(machineName(machine)); }

std::wstring buildOf(std::uint16_t host) {
    return host == kMachineX64 ? L"the 64-bit (x64) build" : L"the 32-bit (x86) build";
}

// With position 0, rfind can match only at the very start and does not scan the rest. The first
// argument must be in upper case already, as the prefixes are.
bool startsWith(const std::string& upper, const char* prefix) { return upper.rfind(prefix, 0) == 0; }

// Who provides a DLL that is often missing, and the cure, for people.
std::wstring providerOf(const std::string& dll, std::uint16_t host) {
    const std::string upper = upperCaseDllName(dll);
    const std::wstring arch = L" (" + machineWords(host) + L")";
    // The digit after MSVCR matters: MSVCR120.DLL matches MSVCR1 and MSVCR90.DLL matches MSVCR9,
    // but MSVCRT.DLL, which is part of Windows, matches none of these.
    for (const char* prefix : {"VCRUNTIME", "MSVCP", "CONCRT", "VCOMP", "MFC", "VCCORLIB", "MSVCR1", "MSVCR7", "MSVCR8", "MSVCR9"}) {
        if (startsWith(upper, prefix)) return L"the Microsoft Visual C++ Redistributable" + arch + L" that provides it";
    }
    if (upper == "UCRTBASE.DLL") return L"the Universal C Runtime update of Windows";
    for (const char* prefix : {"LIBGCC_S", "LIBSTDC++", "LIBWINPTHREAD"}) {
        if (startsWith(upper, prefix)) return L"the MinGW runtime DLLs that the plugin was built with (its maker ships them beside it)";
    }
    for (const char* prefix : {"D3DX", "XINPUT1_", "D3DCOMPILER_4", "XAUDIO2_"}) {
        if (startsWith(upper, prefix)) return L"the DirectX End-User Runtime" + arch;
    }
    return L"the package that provides it (the plugin's maker knows which)";
}

// Keeps references to the caller's key name, path and environment, so it must not outlive them;
// examinePluginImage uses it as a temporary within one call. It is for a single run, since report_
// gathers findings and is not emptied.
class ImageJudge {
public:
    ImageJudge(const WideString& keyName, const std::wstring& path, LoaderEnvironment& environment)
        : keyName_(keyName), path_(path), environment_(environment) {}

    ImageReport run();

private:
    void add(const char* code, Severity severity, std::wstring found, std::wstring action) {
        Finding finding;
        finding.code = code;
        finding.subject = wide(keyName_);
        finding.severity = severity;
        // A path that is not empty also tells storyText that the finding concerns a file, so that
        // it prints only what was found and what to do.
        finding.path = path_;
        // The message has to be put together before the two moves below, which leave found and
        // action without a dependable value.
        finding.message = L"plugin key " + inQuotes(keyName_) + L", file " + inQuotes(path_) + L": " + found + L"; " + action;
        finding.found = std::move(found);
        finding.action = std::move(action);
        report_.findings.push_back(std::move(finding));
    }
    void unreadable(DWORD error);
    void judgeDependencies(const ImageFacts& facts);

    const WideString& keyName_;
    const std::wstring& path_;
    LoaderEnvironment& environment_;
    ImageReport report_;
};

// Serves both a file that does not open and one whose reading fails later; the error decides the
// advice. Access and sharing errors get a cure of their own, and any other error keeps the general
// one.
void ImageJudge::unreadable(DWORD error) {
    report_.image = L"cannot be read";
    std::wstring action = L"check the file and its disk, or reinstall the plugin";
    if (error == ERROR_ACCESS_DENIED) {
        action = L"give this user the right to read the file (its permissions), or reinstall the plugin";
    } else if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
        action = L"close the program that holds the file open without sharing (an installer, an updater or a virus "
                 L"scanner still at work?), then check again";
    }
    add("file-unreadable", Severity::Fault, L"cannot be read: " + statusText(static_cast<Status>(error)), action);
}

void ImageJudge::judgeDependencies(const ImageFacts& facts) {
    // For C:\Plugins\Alpha.dll the last separator is at index 10, so substr(11) gives Alpha.dll.
    // Without a separator npos + 1 wraps to 0 and the whole path is the name.
    const std::wstring fileName = path_.substr(path_.find_last_of(L"\\/") + 1);
    LoaderSearch search(environment_, folderOf(path_));
    const DependencyWalk walk = walkDependencies(toUtf8(fileName), facts, search);
    for (const MissingDll& missing : walk.missing) {
        const std::wstring name = fromBytes(missing.name);
        std::wstring found = (missing.delayLoaded ? L"may need " : L"needs ") + name;
        // More than one step means that a dependency, not the plugin itself, wants the DLL. With
        // the steps Alpha.dll and Beta.dll and Gamma.dll missing, the text reads "needs Gamma.dll
        // for its dependency Beta.dll (Alpha.dll -> Beta.dll -> Gamma.dll)".
        if (missing.neededBy.size() > 1) {
            std::wstring chain;
            for (const std::string& step : missing.neededBy) chain += (chain.empty() ? L"" : L" -> ") + fromBytes(step);
            found += L" for its dependency " + fromBytes(missing.neededBy.back()) + L" (" + chain + L" -> " + name + L")";
        }
        found += L", which the loader does not find in the plugin's folder, the system folders or PATH";
        if (!missing.note.empty()) found += L" (" + fromBytes(missing.note) + L")";
        if (missing.delayLoaded) found += L"; it is delay-loaded, so the plugin loads but may fail when it first uses it";
        // An ordinary import that is missing stops the load, hence a fault. A delay-loaded one is
        // looked for only at its first use, hence a warning.
        add(missing.delayLoaded ? "missing-delay-dependency" : "missing-dependency",
            missing.delayLoaded ? Severity::Warning : Severity::Fault, found,
            L"install " + providerOf(missing.name, environment_.hostMachine()) + L", or put " + name +
                L" beside the plugin");
    }
    if (walk.cut) {
        // These defaults must be the limits that the walk used, or the message would quote wrong
        // numbers; the call above passes no others.
        const WalkLimits limits;
        add("dependencies-unchecked", Severity::Warning,
            L"its dependencies go further than plugreg follows (" + std::to_wstring(limits.depth) + L" levels, " +
                std::to_wstring(limits.modules) + L" DLLs); those beyond were not checked",
            L"nothing, unless the plugin fails to load");
    }
}

ImageReport ImageJudge::run() {
    // Stands before the open and lasts until run returns, so that opening, reading and the
    // dependency search all happen while it is in effect.
    const NativeFileSystemView view(environment_.nativeView());
    DWORD error = ERROR_SUCCESS;
    const std::unique_ptr<ImageFile> file = ImageFile::open(path_, error);
    if (!file) {
        unreadable(error);
        return report_;
    }
    const ImageFacts facts = readImage(*file);
    const std::uint16_t host = environment_.hostMachine();
    const std::wstring hostName = machineWords(host);
    switch (facts.outcome) {
        // A read that breaks off says nothing about the file's content, so it is reported with its
        // system error and not as damage.
        case ImageOutcome::ReadFailed: unreadable(file->readError()); return report_;
        case ImageOutcome::NotPe:
            report_.image = L"not a Windows image";
            add("not-a-pe", Severity::Fault, fromBytes(facts.problem),
                L"reinstall the plugin: an installer or an archive must be run or unpacked, and the DLL it holds registered");
            return report_;
        case ImageOutcome::Malformed:
            report_.image = L"damaged image";
            add("malformed-image", Severity::Fault, L"a damaged Windows image: " + fromBytes(facts.problem),
                L"install or download the plugin again: this copy is damaged");
            return report_;
        case ImageOutcome::Image: break;
    }
    const std::wstring machine = machineWords(facts.machine);
    // Set before the remaining tests, so that a report they cut short still says what the file is.
    report_.image = machine + (facts.dll ? L" DLL" : L" program (EXE)");
    // Asked before the machine: a 32-bit installer registered for a 64-bit host should bring the
    // advice to register the DLL, not to look for another build.
    if (!facts.dll) {
        add("not-a-dll", Severity::Fault, L"an " + machine + L" program (EXE), not a DLL",
            L"register the plugin's DLL instead; if this program is the plugin's installer, run it");
        return report_;
    }
    if (facts.machine != host) {
        // For an x86 or x64 image it is enough to name the build to install. An image for any
        // other machine also gets a word on which Windows it is for.
        add("wrong-machine", Severity::Fault, machine + L" image, host is " + hostName,
            L"install " + buildOf(host) + L" of the plugin" +
                (facts.machine == kMachineX86 || facts.machine == kMachineX64
                     ? std::wstring()
                     : L"; this one is for " + machine + L" Windows"));
        return report_;
    }
    judgeDependencies(facts);
    return report_;
}

}  // namespace

ImageReport examinePluginImage(const WideString& keyName, const std::wstring& path, LoaderEnvironment& environment) {
    return ImageJudge(keyName, path, environment).run();
}

}  // namespace plugreg::tool
