/*
 * Fills the help and About addresses from settings, where an address replaces its default only if
 * IsWebAddress accepts it, and derives the on-line help address from the resulting site.
 */
#include "support/HelpLinks.h"

#include <algorithm>

#include "base/Text.h"

namespace quillon {

bool HelpLinks::IsWebAddress(const std::string& url) {
    std::string rest;
    if (text::StartsWithNoCase(url, "https://")) rest = url.substr(8);
    else if (text::StartsWithNoCase(url, "http://")) rest = url.substr(7);
    else return false;
    if (rest.empty() || rest[0] == '/' || rest[0] == ':') return false;
    return std::none_of(url.begin(), url.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\\' || c == 0x7F; });
}

HelpLinks HelpLinks::Load(Registry_Routines& settings) {
    HelpLinks l;
    auto text = [&](int n, std::string& field) {
        const std::string v = settings.GetSetting(n);
        if (!v.empty()) field = v;
    };
    auto address = [&](int n, std::string& field) {
        const std::string v = settings.GetSetting(n);
        if (IsWebAddress(v)) field = v;
    };
    text(Setting::MakerName, l.makerName);
    text(Setting::MakerAddress, l.makerAddress);
    address(Setting::MakerHomePage, l.homePage);
    address(Setting::ProductPage, l.productPage);
    // The help site may be given as a bare host name.
    std::string site = settings.GetSetting(Setting::HelpSite);
    if (!site.empty() && site.find("://") == std::string::npos) site = "https://" + site;
    if (IsWebAddress(site)) l.helpSite = site;
    return l;
}

// Trailing slashes go because the path starts with one.
std::string HelpLinks::OnlineHelpUrl() const {
    std::string site = helpSite;
    while (!site.empty() && site.back() == '/') site.pop_back();
    return site + kOnlineHelpPath;
}

}  // namespace quillon
