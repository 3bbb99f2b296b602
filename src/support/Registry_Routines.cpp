/*
 * Keeps settings in a text file shaped like a registry, one value per line with hive, key path,
 * name, type and data. Nothing is cached: a read loads the whole file, and a write loads it,
 * changes the matching entries and replaces the file. Numbered settings and the store list go
 * through GetValue and SetValue, and SetValue and SetRawValue both end in put. GetValue, SetValue
 * and put leave their outcome in lastResult_, so it describes the latest such call only.
 */
#include "support/Registry_Routines.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include "base/Text.h"

namespace quillon {

namespace {

// load skips a line equal to this text and save writes it first. If the wording changes, the
// header of an existing file counts as an unknown line and is kept below the new one.
constexpr const char* kHeader = "# Quillon settings: hive, key, value name, type, data (tab separated, escaped)";

constexpr std::array<std::pair<Hive, const char*>, 4> kHives{{{Hive::HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
                                                              {Hive::HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
                                                              {Hive::HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
                                                              {Hive::HKEY_USERS, "HKEY_USERS"}}};

// A type not listed here is written as its decimal number, which TypeOf reads back, so unfamiliar
// types survive a rewrite.
constexpr std::array<std::pair<uint32_t, const char*>, 6> kTypes{{{RegType::REG_NONE, "REG_NONE"},
                                                                  {RegType::REG_SZ, "REG_SZ"},
                                                                  {RegType::REG_EXPAND_SZ, "REG_EXPAND_SZ"},
                                                                  {RegType::REG_BINARY, "REG_BINARY"},
                                                                  {RegType::REG_DWORD, "REG_DWORD"},
                                                                  {RegType::REG_MULTI_SZ, "REG_MULTI_SZ"}}};

struct SettingDef {
    int number;
    const char* name;
};
// A setting number without a row here has no value name: GetSetting gives empty text for it and
// SaveSetting does nothing.
constexpr std::array<SettingDef, 7> kSettings{{{Setting::HelpScreenHeight, "HelpScreenHeight"},
                                               {Setting::HelpScreenWidth, "HelpScreenWidth"},
                                               {Setting::MakerName, "MakerName"},
                                               {Setting::MakerAddress, "MakerAddress"},
                                               {Setting::MakerHomePage, "MakerHomePage"},
                                               {Setting::ProductPage, "ProductPage"},
                                               {Setting::HelpSite, "HelpSite"}}};

// Key paths and value names compare without regard to case, as in the registry.
bool SameName(const std::string& a, const std::string& b) { return text::EqualsNoCase(a, b); }

// Keeps tabs and line breaks out of the fields, since load splits on them. Unescape must undo
// every form produced here, or load would no longer recognise the line as an entry.
std::string Escape(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\0': out += "\\0"; break;
            default:
                // Byte 0x1B becomes \x1B: the high half 1 and the low half 11 index the digits.
                // Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable.
                if (c < 0x20 || c == 0x7F) {
                    out += "\\x";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

// An unknown or cut-off escape gives nullopt rather than a guess; load then keeps the whole line
// as it stands.
std::optional<std::string> Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i >= s.size()) return std::nullopt;
        switch (s[i]) {
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case '0': out += '\0'; break;
            case 'x': {
                if (i + 2 >= s.size()) return std::nullopt;
                const std::string h = s.substr(i + 1, 2);
                char* end = nullptr;
                const long v = std::strtol(h.c_str(), &end, 16);
                if (h.size() != 2 || *end) return std::nullopt;
                out += static_cast<char>(v);
                i += 2;
                break;
            }
            default: return std::nullopt;
        }
    }
    return out;
}

// Empty fields count: two tabs in a row give an empty field between them, so an entry with an
// empty name or empty data still has five.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return f;
        start = tab + 1;
    }
}

std::optional<Hive> HiveOf(const std::string& s) {
    for (auto& [h, n] : kHives)
        if (s == n) return h;
    return std::nullopt;
}
const char* HiveName(Hive h) {
    for (auto& [v, n] : kHives)
        if (v == h) return n;
    return "HKEY_LOCAL_MACHINE";
}

std::optional<uint32_t> TypeOf(const std::string& s) {
    for (auto& [t, n] : kTypes)
        if (s == n) return t;
    char* end = nullptr;
    const unsigned long v = std::strtoul(s.c_str(), &end, 10);
    // Empty text is tested apart because strtoul returns 0 for it with the end pointer at the
    // terminator.
    if (s.empty() || *end || v > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(v);
}
std::string TypeName(uint32_t t) {
    for (auto& [v, n] : kTypes)
        if (v == t) return n;
    return std::to_string(t);
}

// Closes the descriptor when it leaves scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

bool WriteAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        // write may take fewer bytes than asked, so the loop goes on from what was done and
        // repeats a call that a signal interrupted.
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// The whole trimmed text must be one finite number. 1-2 passes the character test but leaves -2
// unread and is refused, and 1e999 is refused as out of range.
std::optional<double> ParseNumber(const std::string& text) {
    const std::string t = text::TrimBlanks(text);
    if (t.empty()) return std::nullopt;
    // Plain decimal notation only: no hex, infinities or NaN from strtod.
    for (char c : t)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
            return std::nullopt;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // spoil a good number.
    errno = 0;
    const double v = std::strtod(t.c_str(), &end);
    if (*end || errno == ERANGE || !std::isfinite(v)) return std::nullopt;
    return v;
}

// A relative XDG_CONFIG_HOME is ignored. With it unset and HOME=/home/user the result is
// /home/user/.config/Quillon/settings; without HOME the path starts at the current folder.
std::filesystem::path Registry_Routines::DefaultFile() {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && *home ? home : ".") / ".config";
    }
    return base / "Quillon" / "settings";
}

// A file that does not exist gives empty contents, so the first write can create it. nullopt means
// the file could not be examined or read, and callers must not save after that.
std::optional<Registry_Routines::Contents> Registry_Routines::load() {
    Contents c;
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) {
        if (ec) return std::nullopt;
        return c;
    }
    if (!std::filesystem::is_regular_file(file_, ec)) return std::nullopt;
    std::ifstream in(file_, std::ios::binary);
    if (!in) return std::nullopt;
    std::string line;
    while (std::getline(in, line)) {
        if (line == kHeader) continue;
        const auto f = SplitTabs(line);
        std::optional<Hive> hive;
        std::optional<uint32_t> type;
        std::optional<std::string> path, name, data;
        // The field count comes first because it guards the indexing that follows.
        if (f.size() == 5 && (hive = HiveOf(f[0])) && (path = Unescape(f[1])) && (name = Unescape(f[2])) &&
            (type = TypeOf(f[3])) && (data = Unescape(f[4]))) {
            c.entries.push_back(Entry{*hive, *path, *name, *type, *data});
        } else if (!line.empty()) {
            // Lines that are not entries are kept and written back by save, ahead of the entries;
            // blank lines are dropped.
            c.otherLines.push_back(line);
        }
    }
    // getline stops in the same way at the end and on a read error. Without this test a partly
    // read file would pass as complete and put would save it with values missing.
    if (in.bad()) return std::nullopt;
    return c;
}

bool Registry_Routines::save(const Contents& c) {
    std::ostringstream os;
    os << kHeader << '\n';
    for (const auto& l : c.otherLines) os << l << '\n';
    for (const auto& e : c.entries)
        os << HiveName(e.hive) << '\t' << Escape(e.path) << '\t' << Escape(e.name) << '\t' << TypeName(e.type) << '\t'
           << Escape(e.data) << '\n';
    const std::string text = os.str();

    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    if (ec) return false;
    // A new file beside the old one, renamed over it once complete.
    std::string tmpl = (file_.parent_path() / (file_.filename().string() + ".XXXXXX")).string();
    Fd fd;
    // The temporary file shares the folder of the real one because rename cannot cross file
    // systems. mkstemp replaces the X characters in tmpl, so tmpl then holds the actual name.
    fd.fd = ::mkstemp(tmpl.data());
    if (fd.fd < 0) return false;
    // The data is flushed to disk before the rename, so that a crash does not leave the new name
    // on unfinished contents.
    const bool ok = WriteAll(fd.fd, text) && ::fsync(fd.fd) == 0;
    const int rc = ::close(fd.fd);
    // Already closed above; -1 keeps the destructor from closing the number a second time.
    fd.fd = -1;
    if (!ok || rc != 0 || ::rename(tmpl.c_str(), file_.c_str()) != 0) {
        ::unlink(tmpl.c_str());
        return false;
    }
    return true;
}

RegValue Registry_Routines::GetValue(Hive hive, const std::string& path, const std::string& name) {
    auto c = load();
    if (!c) {
        lastResult_ = RegResult::ERROR_ACCESS_DENIED;
        return std::monostate{};
    }
    const Entry* found = nullptr;
    // The loop does not stop at a match, so the last of several duplicate entries wins.
    for (const auto& e : c->entries)
        if (e.hive == hive && SameName(e.path, path) && SameName(e.name, name)) found = &e;
    if (!found) {
        lastResult_ = RegResult::ERROR_FILE_NOT_FOUND;
        return std::monostate{};
    }
    lastResult_ = RegResult::ERROR_SUCCESS;
    // SetValue ends stored text with a NUL, which is cut off here along with anything after it.
    if (found->type == RegType::REG_SZ) {
        const auto nul = found->data.find('\0');
        return nul == std::string::npos ? found->data : found->data.substr(0, nul);
    }
    if (found->type == RegType::REG_DWORD) {
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(found->data.c_str(), &end, 10);
        // The data is decimal text and must fit a signed 32-bit integer; otherwise the entry
        // exists but reads as invalid data.
        if (found->data.empty() || *end || errno == ERANGE || v < std::numeric_limits<int32_t>::min() ||
            v > std::numeric_limits<int32_t>::max()) {
            lastResult_ = RegResult::ERROR_INVALID_DATA;
            return std::monostate{};
        }
        return static_cast<int32_t>(v);
    }
    // Other types give no value although lastResult_ reports success, so an empty result alone
    // does not mean the value is missing.
    return std::monostate{};
}

void Registry_Routines::put(Hive hive, const std::string& path, const std::string& name, uint32_t type,
                            std::string data) {
    auto c = load();
    // An unreadable file is left alone: rewriting it would lose its other values.
    if (!c) {
        lastResult_ = RegResult::ERROR_ACCESS_DENIED;
        return;
    }
    bool replaced = false;
    for (auto& e : c->entries) {
        // Duplicates are all updated, so whichever one GetValue picks holds the new data. data is
        // copied, not moved, because a further match may need it. The stored spelling of path and
        // name stays.
        if (e.hive == hive && SameName(e.path, path) && SameName(e.name, name)) {
            e.type = type;
            e.data = data;
            replaced = true;
        }
    }
    if (!replaced) c->entries.push_back(Entry{hive, path, name, type, std::move(data)});
    lastResult_ = save(*c) ? RegResult::ERROR_SUCCESS : RegResult::ERROR_WRITE_FAULT;
}

// Text that reads as a number is stored as one, so 12.6 is kept as 13 and 007 reads back as 7.
// Numeric text beyond 32 bits is refused, not stored as text.
void Registry_Routines::SetValue(Hive hive, const std::string& path, const std::string& name,
                                 const SettingValue& value) {
    std::optional<double> number;
    if (auto* d = std::get_if<double>(&value)) number = std::isfinite(*d) ? std::optional<double>(*d) : std::nullopt;
    else number = ParseNumber(std::get<std::string>(value));
    const bool isText = std::holds_alternative<std::string>(value);
    if (number) {
        // Nearest integer, halves to even; a value outside 32 bits is not stored.
        const double r = std::nearbyint(*number);
        // The test must precede the cast below, because converting a double that does not fit is
        // undefined behaviour.
        if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max()) {
            lastResult_ = RegResult::ERROR_INVALID_DATA;
            return;
        }
        put(hive, path, name, RegType::REG_DWORD, std::to_string(static_cast<int32_t>(r)));
    } else if (isText) {
        put(hive, path, name, RegType::REG_SZ, text::TrimSpaces(std::get<std::string>(value)) + '\0');
    } else {
        lastResult_ = RegResult::ERROR_INVALID_DATA;
    }
}

// Skips the conversions of SetValue, so the caller must supply data in stored form, such as
// decimal digits for REG_DWORD.
void Registry_Routines::SetRawValue(Hive hive, const std::string& path, const std::string& name, uint32_t type,
                                    const std::string& data) {
    put(hive, path, name, type, data);
}

std::optional<std::string> Registry_Routines::SettingName(int number) {
    for (const auto& s : kSettings)
        if (s.number == number) return std::string(s.name);
    return std::nullopt;
}

// Missing, unreadable and unsupported values all come back as empty text; a number comes back as
// decimal text that ParseNumber accepts.
std::string Registry_Routines::GetSetting(int number) {
    const auto name = SettingName(number);
    if (!name) return {};
    const RegValue v = GetValue(kHive, kKey, *name);
    if (auto* n = std::get_if<int32_t>(&v)) return std::to_string(*n);
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    return {};
}

void Registry_Routines::SaveSetting(int number, const SettingValue& value) {
    const auto name = SettingName(number);
    if (!name) return;
    SetValue(kHive, kKey, *name, value);
}

}  // namespace quillon

namespace quillon {

namespace {
const std::string kStoresKey = std::string(Registry_Routines::kKey) + "\\Stores";
}  // namespace

std::vector<std::string> Registry_Routines::RememberedStores() {
    std::vector<std::string> paths;
    const RegValue n = GetValue(kHive, kStoresKey, "Count");
    const int32_t count = std::holds_alternative<int32_t>(n) ? std::get<int32_t>(n) : 0;
    // Slots count from 1. At most 1000 are read whatever Count says, which bounds the work, as
    // each GetValue loads the file again.
    for (int32_t i = 1; i <= count && i <= 1000; ++i) {
        const RegValue v = GetValue(kHive, kStoresKey, "Store" + std::to_string(i));
        // A slot that is missing, empty or not text is skipped, so the result can be shorter than
        // Count.
        if (std::holds_alternative<std::string>(v) && !std::get<std::string>(v).empty())
            paths.push_back(std::get<std::string>(v));
    }
    return paths;
}

// Going from three stores to two rewrites Store1 and Store2 and sets Count to 2; Store3 stays in
// the file but is no longer read. An empty list just sets Count to 0.
void Registry_Routines::RememberStores(const std::vector<std::string>& paths) {
    for (size_t i = 0; i < paths.size(); ++i) SetValue(kHive, kStoresKey, "Store" + std::to_string(i + 1), paths[i]);
    SetValue(kHive, kStoresKey, "Count", double(paths.size()));
}

}  // namespace quillon
