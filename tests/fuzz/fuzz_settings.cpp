// libFuzzer target: the settings file. Any file reads without harm; a
// rewrite keeps the lines it does not know and every other entry, and reads
// back what it wrote.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "support/Registry_Routines.h"

using namespace quillon;

namespace {

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

bool Holds(const std::vector<std::string>& lines, const std::string& l) {
    for (const auto& x : lines)
        if (x == l) return true;
    return false;
}

const int kSettings[] = {Setting::HelpScreenHeight, Setting::HelpScreenWidth, Setting::MakerName, Setting::MakerAddress,
                         Setting::MakerHomePage,    Setting::ProductPage,     Setting::HelpSite};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::ScratchFile file("settings");
    const std::string_view in = fuzz::Bytes(data, size);
    // The last line, when there is more than one, is the value to write.
    const size_t cut = in.rfind('\n');
    const std::string_view contents = cut == std::string_view::npos ? in : in.substr(0, cut + 1);
    const std::string value(cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1));
    file.write(contents);
    const std::vector<std::string> before = Lines(file.path());

    Registry_Routines r(file.path());
    std::string old[std::size(kSettings)];
    for (size_t i = 0; i < std::size(kSettings); ++i) {
        old[i] = r.GetSetting(kSettings[i]);
        if (fuzz::IsUtf8(contents)) fuzz::RequireUtf8(old[i], "a setting of a UTF-8 file");
    }

    // Text goes in as written, a number as a number.
    r.SaveSetting(Setting::MakerName, value);
    fuzz::Check(r.LastResult() == RegResult::ERROR_SUCCESS || r.LastResult() == RegResult::ERROR_INVALID_DATA,
                "a value is written or refused");
    const bool written = r.LastResult() == RegResult::ERROR_SUCCESS;
    const std::string back = r.GetSetting(Setting::MakerName);
    if (written) {
        if (const auto n = ParseNumber(value)) {
            fuzz::Check(back == std::to_string(static_cast<int32_t>(std::nearbyint(*n))), "a number reads back");
        } else {
            std::string t = value;
            while (!t.empty() && t.front() == ' ') t.erase(t.begin());
            while (!t.empty() && t.back() == ' ') t.pop_back();
            t = t.substr(0, t.find('\0'));
            fuzz::Check(back == t, "a text reads back");
        }
        // Every other setting is as it was, every foreign line still there.
        for (size_t i = 0; i < std::size(kSettings); ++i)
            if (kSettings[i] != Setting::MakerName)
                fuzz::Check(r.GetSetting(kSettings[i]) == old[i], "other settings are kept");
        // Lines of another form than an entry's five fields are kept as they were.
        const std::vector<std::string> after = Lines(file.path());
        for (const std::string& l : before)
            if (!l.empty() && std::count(l.begin(), l.end(), '\t') != 4)
                fuzz::Check(Holds(after, l), "a foreign line is kept");
    }
    return 0;
}
