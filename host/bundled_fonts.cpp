#include "bundled_fonts.h"

#include <windows.h>

namespace panelhost {

namespace {

// The segmented face drawn in place of the simulator's readout face (draw.cpp). Under Wine,
// with Debian's whole DSEG14 Classic family installed, a request for the normal weight
// gets its Light face: the one shipped, so that Windows draws the readout as Wine does.
constexpr const wchar_t* font_files[] = {L"DSEG14Classic-Light.ttf"};

// The program's folder with its trailing separator; empty when Windows cannot say.
std::wstring program_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768) return {};  // longer than any Windows path
        path.resize(path.size() * 2);
    }
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

std::string narrow(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size : 0, '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

std::vector<std::string> load_fonts_beside_program() {
    std::vector<std::string> failed;
    const std::wstring folder = program_folder();
    if (folder.empty()) return failed;
    for (const wchar_t* name : font_files) {
        const std::wstring path = folder + name;
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        if (AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr) == 0)
            failed.push_back("the font file " + narrow(path) + " could not be loaded: its face is not used");
    }
    return failed;
}

}  // namespace panelhost
