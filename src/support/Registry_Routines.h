#pragma once
// Named values under registry-style keys, kept in a per-user text file
// ($XDG_CONFIG_HOME/Quillon/settings, default ~/.config/Quillon/settings).
// Each entry keeps its hive, key path, value name, type and data, so that
// the read-back rules of the registry hold: a REG_DWORD reads as a number,
// a REG_SZ as text up to its first NUL, anything else as empty text.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillon {

enum class Hive { HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS };

// Value types as the registry numbers them.
namespace RegType {
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_MULTI_SZ = 7;
}  // namespace RegType

// Result codes of the last call.
namespace RegResult {
constexpr int32_t ERROR_SUCCESS = 0;
constexpr int32_t ERROR_FILE_NOT_FOUND = 2;
constexpr int32_t ERROR_ACCESS_DENIED = 5;
constexpr int32_t ERROR_INVALID_DATA = 13;
constexpr int32_t ERROR_WRITE_FAULT = 29;
}  // namespace RegResult

// What get value returns and set value takes: a number or text.
using RegValue = std::variant<std::monostate, int32_t, std::string>;
using SettingValue = std::variant<double, std::string>;

// The program's settings by number.
namespace Setting {
constexpr int HelpScreenHeight = 302;
constexpr int HelpScreenWidth = 303;
// Maker's name, address and web addresses (read only; defaults in HelpLinks).
constexpr int MakerName = 310;
constexpr int MakerAddress = 311;
constexpr int MakerHomePage = 312;
constexpr int ProductPage = 313;
constexpr int HelpSite = 314;
}  // namespace Setting

class Registry_Routines {
public:
    // The file the default constructor uses.
    [[nodiscard]] static std::filesystem::path DefaultFile();
    Registry_Routines() : file_(DefaultFile()) {}
    explicit Registry_Routines(std::filesystem::path file) : file_(std::move(file)) {}

    [[nodiscard]] RegValue GetValue(Hive hive, const std::string& path, const std::string& name);
    void SetValue(Hive hive, const std::string& path, const std::string& name, const SettingValue& value);
    // Stores raw data of any type, as another program could have left it.
    void SetRawValue(Hive hive, const std::string& path, const std::string& name, uint32_t type,
                     const std::string& data);

    // Settings by number: the text of the value; "" when missing or unknown.
    [[nodiscard]] std::string GetSetting(int number);
    void SaveSetting(int number, const SettingValue& value);
    [[nodiscard]] static std::optional<std::string> SettingName(int number);

    // The stores open when one was last opened from the window, for a start
    // that names none; empty when none was.
    [[nodiscard]] std::vector<std::string> RememberedStores();
    void RememberStores(const std::vector<std::string>& paths);

    [[nodiscard]] int32_t LastResult() const { return lastResult_; }
    [[nodiscard]] const std::filesystem::path& File() const { return file_; }

    // The program's key.
    static constexpr Hive kHive = Hive::HKEY_LOCAL_MACHINE;
    static constexpr const char* kKey = "Software\\Quillon";

    struct Entry {
        Hive hive;
        std::string path, name;
        uint32_t type;
        std::string data;  // raw bytes; a REG_DWORD holds its decimal digits
    };

private:
    std::filesystem::path file_;
    int32_t lastResult_ = RegResult::ERROR_SUCCESS;

    // Reads the file; nullopt when it exists but cannot be read. Lines that
    // are not entries are kept so that a rewrite loses nothing.
    struct Contents {
        std::vector<Entry> entries;
        std::vector<std::string> otherLines;
    };
    [[nodiscard]] std::optional<Contents> load();
    [[nodiscard]] bool save(const Contents& c);
    void put(Hive hive, const std::string& path, const std::string& name, uint32_t type, std::string data);
};

// Whether text reads as a number (surrounding blanks allowed) and its value.
[[nodiscard]] std::optional<double> ParseNumber(const std::string& text);

}  // namespace quillon
