#pragma once
// Export Selection...: what the next run would take, as its count finds
// it, written as CSV (RFC 4180, UTF-8) for a look before pressing Clean.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ui/Control.h"

namespace quillon {

class CleaningRun;
class ErrorStack;
class ItemLoader;
class RunHost;
struct FolderCache;

class SelectionExport {
public:
    struct Uses {
        ErrorStack& es;
        RunHost& host;
        FolderCache& cache;
        ui::CheckBox &chkSelectByRow, &chkDeleteFolders;
        ItemLoader& loader;
        CleaningRun& cleaning;
        ui::MenuItem& mnuExportSelection;
        // The file to write, as the user names it; empty: not now.
        std::function<std::string()>& chooseExportFile;
    };
    explicit SelectionExport(Uses uses) : u(uses) {}
    void Bind();

    void mnuExportSelection_Click();
    // Writes the selection into `file` and says how much it wrote.
    void Export_Selection(const std::string& file);
    // The CSV text of the selection: a header line, then one line per item
    // (per folder with Delete Folders).
    [[nodiscard]] std::string SelectionCsv(int64_t& lines);

    // One field: quoted when it holds a comma, a quote or a line break.
    // Text that a spreadsheet would take as a formula (=, +, -, @, a tab or
    // a carriage return first) gets a leading apostrophe.
    [[nodiscard]] static std::string TextField(std::string_view s);

private:
    Uses u;
};

}  // namespace quillon
