/*
 * Stores IMAP accounts as numbered slots in the settings and reads them back. "Count" holds the
 * number of slots, and each slot is a subkey named by its number, starting at 1. Save() overwrites
 * the slot with the same URL or appends one, Load() returns the slots it can make sense of, and
 * WithKept() fills the gaps of a given account from its slot. Fingerprints go through
 * NormalSha256() on writing and on reading, so they have one form.
 */
#include "app/ImapAccountSettings.h"

#include <cctype>

#include "store/imap/ImapUrl.h"

namespace quillon::app {

// These names are what Save() writes; changing one makes Load() reject accounts saved under the
// old name.
const char* AuthName(imap::Auth auth) {
    switch (auth) {
        case imap::Auth::Automatic: return "Automatic";
        case imap::Auth::Plain: return "PLAIN";
        case imap::Auth::Login: return "LOGIN";
        case imap::Auth::XOAuth2: return "XOAUTH2";
        case imap::Auth::OAuthBearer: return "OAUTHBEARER";
    }
    return "Automatic";
}

// Ignores case and leaves auth untouched when no name matches. A new method must be added to this
// list as well as to AuthName().
bool AuthFromName(const std::string& name, imap::Auth& auth) {
    for (imap::Auth a :
         {imap::Auth::Automatic, imap::Auth::Plain, imap::Auth::Login, imap::Auth::XOAuth2, imap::Auth::OAuthBearer}) {
        const std::string n = AuthName(a);
        bool same = n.size() == name.size();
        for (size_t i = 0; same && i < n.size(); ++i)
            same = std::toupper(static_cast<unsigned char>(n[i])) == std::toupper(static_cast<unsigned char>(name[i]));
        if (same) {
            auth = a;
            return true;
        }
    }
    return false;
}

// Gives 64 lowercase hex digits, or an empty string for anything else. The usual form of 32 pairs
// with 31 colons, 95 characters, comes down to those 64.
std::string NormalSha256(const std::string& text) {
    std::string hex;
    for (const char c : text) {
        if (c == ':') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        hex += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return hex.size() == 64 ? hex : std::string();
}

std::string ImapAccountSettings::Key() { return std::string(Registry_Routines::kKey) + "\\Accounts"; }

int32_t ImapAccountSettings::count() {
    const RegValue v = settings_.GetValue(Registry_Routines::kHive, Key(), "Count");
    const int32_t* n = std::get_if<int32_t>(&v);
    // A missing value, one of another type or one outside 1 to 9999 counts as no accounts, which
    // also bounds the loops over the slots.
    return n && *n > 0 && *n < 10000 ? *n : 0;
}

std::string ImapAccountSettings::text(const std::string& key, const char* name) {
    const RegValue v = settings_.GetValue(Registry_Routines::kHive, key, name);
    const std::string* s = std::get_if<std::string>(&v);
    return s ? *s : std::string();
}

std::vector<imap::ImapAccount> ImapAccountSettings::Load(std::vector<std::string>* problems) {
    std::vector<imap::ImapAccount> out;
    const int32_t n = count();
    for (int32_t i = 1; i <= n; ++i) {
        const std::string key = Key() + "\\" + std::to_string(i);
        const std::string url = text(key, "Url");
        if (url.empty()) continue;  // a slot left empty
        std::optional<imap::ImapAccount> a = imap::ImapAccount::Parse(url);
        if (!a) {
            if (problems) problems->push_back("settings: " + imap::RedactedUrl(url) + ": " + imap::ImapUrlProblem(url));
            continue;
        }
        const std::string auth = text(key, "Auth");
        // An empty value keeps the method that Parse() set. An unknown one drops the account
        // instead of logging in by some other method.
        if (!auth.empty() && !AuthFromName(auth, a->auth)) {
            if (problems) problems->push_back("settings: " + url + ": unknown authentication \"" + auth + "\"");
            continue;
        }
        a->passCmd = text(key, "PassCmd");
        a->acceptedSha256 = NormalSha256(text(key, "CertificateSHA256"));
        out.push_back(std::move(*a));
    }
    return out;
}

bool ImapAccountSettings::Save(const imap::ImapAccount& account) {
    const std::string url = account.Url();
    int32_t n = count();
    int32_t slot = 0;
    for (int32_t i = 1; i <= n && !slot; ++i) {
        const std::string kept = text(Key() + "\\" + std::to_string(i), "Url");
        // Both sides are in the form Url() gives, so a stored URL spelled differently still finds
        // its slot.
        if (const auto a = imap::ImapAccount::Parse(kept); a && a->Url() == url) slot = i;
    }
    if (!slot) {
        // The count is raised before the slot is written. If the URL then can't be written, the
        // new slot has none and Load() skips it.
        slot = ++n;
        settings_.SetValue(Registry_Routines::kHive, Key(), "Count", double(n));
        if (settings_.LastResult() != RegResult::ERROR_SUCCESS) return false;
    }
    const std::string key = Key() + "\\" + std::to_string(slot);
    const std::pair<const char*, std::string> values[] = {
        {"Url", url},
        {"Auth", AuthName(account.auth)},
        {"PassCmd", account.passCmd},
        {"CertificateSHA256", NormalSha256(account.acceptedSha256)},
    };
    for (const auto& [name, value] : values) {
        settings_.SetValue(Registry_Routines::kHive, key, name, value);
        if (settings_.LastResult() != RegResult::ERROR_SUCCESS) return false;
    }
    return true;
}

// What the caller has set wins; only fields still at their defaults are taken from the slot.
imap::ImapAccount ImapAccountSettings::WithKept(imap::ImapAccount account) {
    for (const imap::ImapAccount& k : Load()) {
        if (k.Url() != account.Url()) continue;
        if (account.auth == imap::Auth::Automatic) account.auth = k.auth;
        if (account.passCmd.empty()) account.passCmd = k.passCmd;
        if (account.acceptedSha256.empty()) account.acceptedSha256 = k.acceptedSha256;
        break;
    }
    return account;
}

}  // namespace quillon::app
