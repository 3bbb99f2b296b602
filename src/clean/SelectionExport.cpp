/*
 * Builds a CSV text of what the next run would take and writes it to a file the user names.
 * SelectionCsv lets the cleaning run's own count walk the selection and call back with a folder
 * index and a slot: 0 stands for the folder itself, a negative slot for everything in it, a
 * positive one for a cached item. The whole text is ready before the file is opened, so an error
 * while collecting leaves an existing file untouched.
 */
#include "clean/SelectionExport.h"

#include <fstream>
#include <map>
#include <memory>

#include "cache/FolderCache.h"
#include "cache/ItemLoader.h"
#include "clean/CleaningRun.h"
#include "store/MailStore.h"
#include "support/ErrorStack.h"
#include "support/RunHost.h"

namespace quillon {

namespace {

// Quoting only where RFC 4180 needs it.
std::string Quoted(std::string_view s) {
    if (s.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(s);
    std::string r = "\"";
    // A quote inside the field is doubled, so a"b becomes "a""b".
    for (char c : s) {
        if (c == '"') r += '"';
        r += c;
    }
    return r + "\"";
}

// Joins the fields as they are, so callers must quote them first. Empty fields keep their commas,
// which gives a folder line the same seven columns as an item line.
std::string Row(std::initializer_list<std::string> fields) {
    std::string s;
    bool first = true;
    for (const std::string& f : fields) {
        if (!first) s += ',';
        s += f;
        first = false;
    }
    return s + "\r\n";
}

std::string DateText(VbDate d) { return d == kNoDate || d == 0 ? std::string() : FormatDate(d); }

}  // namespace

// The apostrophe goes in before quoting and so lands inside the quotes: =A1,B1 becomes "'=A1,B1".
std::string SelectionExport::TextField(std::string_view s) {
    // A spreadsheet runs a cell that starts like a formula; the apostrophe
    // keeps it text and the line stays RFC 4180.
    if (!s.empty() && (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@' || s[0] == '\t' || s[0] == '\r'))
        return Quoted("'" + std::string(s));
    return Quoted(s);
}

void SelectionExport::Bind() {
    u.mnuExportSelection.Click = [this] { mnuExportSelection_Click(); };
}

// The count put into lines leaves out the header, so an empty selection gives the header line and
// 0.
std::string SelectionExport::SelectionCsv(int64_t& lines) {
    ProcGuard g(u.es, "SelectionCsv");
    std::string csv = Row({"Store", "Folder", "Date", "Sender", "Subject", "Size", "EntryID"});
    lines = 0;
    struct Place {
        std::string store, folder;
        std::map<std::string, int64_t> sizes;  // by EntryID, read on first need
        bool sized = false;
    };
    // A map keeps its elements in place as it grows, so a Place reference stays valid while other
    // folders are added.
    std::map<int32_t, Place> places;
    auto place = [&](int32_t fi) -> Place& {
        auto [it, fresh] = places.try_emplace(fi);
        if (fresh) {
            // The folder's path below its store's top folder.
            std::shared_ptr<MailFolder> f = u.cache.FolderData(fi).Folder;
            std::string path;
            // Climbs until a folder has no parent; that last one names the store and stays out of
            // the path. Work inside Inbox inside Mailbox gives store Mailbox and folder
            // Inbox/Work.
            for (std::shared_ptr<MailFolder> p; f && (p = f->Parent()); f = p)
                path = f->Name() + (path.empty() ? "" : "/" + path);
            it->second.store = f ? f->Name() : std::string();
            it->second.folder = path;
        }
        return it->second;
    };
    auto sizeOf = [&](int32_t fi, const std::string& id) -> std::string {
        Place& p = place(fi);
        if (!p.sized) {
            // Set before the read, so a folder whose sizes cannot be read is tried once and not
            // again for each of its items.
            p.sized = true;
            try {
                std::shared_ptr<MailItems> items = u.cache.FolderData(fi).Folder->Items();
                for (const ListedItem& x : items->Summaries(1, items->Count()))
                    if (!x.Error && x.Size >= 0) p.sizes[x.EntryID] = x.Size;
            } catch (const AppError&) {
                // Sizes unknown: the column stays empty.
            }
        }
        auto it = p.sizes.find(id);
        // An unknown size becomes an empty field, which keeps it apart from a real size of 0.
        return it == p.sizes.end() ? std::string() : std::to_string(it->second);
    };
    int64_t items = 0, folders = 0;
    u.cleaning.Count_Selection(items, folders, [&](int32_t fi, int32_t k) {
        // An index without a record or an open folder adds no line and is not counted.
        if (fi < 1 || fi > u.cache.FolderData.UBound() || !u.cache.FolderData(fi).Folder) return;
        Place& p = place(fi);
        if (k == 0) {
            csv += Row({TextField(p.store), TextField(p.folder), "", "", "", "", ""});
            ++lines;
        } else if (k < 0) {
            // Turbo takes whatever the folder holds now.
            std::shared_ptr<MailItems> all = u.cache.FolderData(fi).Folder->Items();
            for (const ListedItem& x : all->Summaries(1, all->Count())) {
                csv += Row({TextField(p.store), TextField(p.folder), x.Error ? "" : DateText(u.loader.ItemDateFor(x)),
                            TextField(x.SenderName), TextField(x.Subject), x.Size >= 0 ? std::to_string(x.Size) : "",
                            Quoted(x.EntryID)});
                ++lines;
            }
        } else if (k <= u.cache.FolderData(fi).Items.UBound()) {
            const ItemData& s = u.cache.FolderData(fi).Items(k);
            const std::string id(s.EntryID.view());
            // The sender column is filled for mail items only. The EntryID goes through Quoted,
            // not TextField, so it never gains an apostrophe and still matches the store's
            // identifier.
            csv += Row({TextField(p.store), TextField(p.folder), DateText(s.ItemDate),
                        s.ItemClass == ItemClassNo::Mail ? TextField(s.Excerpt.view()) : std::string(),
                        TextField(s.Subject.view()), sizeOf(fi, id), Quoted(id)});
            ++lines;
        }
    });
    return csv;
}

void SelectionExport::Export_Selection(const std::string& file) {
    ProcGuard g(u.es, "Export_Selection");
    try {
        int64_t lines = 0;
        const std::string csv = SelectionCsv(lines);
        {
            // Binary mode keeps the line ends as written; text mode on Windows would turn each
            // \r\n into \r\r\n.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << csv;
            // Closed by hand so that a failure in writing out the last buffered bytes shows in the
            // test below; the destructor would drop it silently.
            out.close();
            if (!out) throw AppError(ErrNo::IoFailure, "Quillon", "The file " + file + " cannot be written");
        }
        const bool folders = u.chkDeleteFolders.Value() == 1 && u.chkSelectByRow.Value() == 0;
        const std::string what = folders ? (lines == 1 ? " folder" : " folders") : (lines == 1 ? " item" : " items");
        u.host.MsgBox(std::to_string(lines) + what + " written to " + file + ".", ui::vbOKOnly | ui::vbInformation);
    } catch (const std::exception& e) {
        g.Trap(e, "Export_Selection");
    }
}

void SelectionExport::mnuExportSelection_Click() {
    ProcGuard g(u.es, "mnuExportSelection_Click");
    // Calling an empty std::function throws, so without a chooser the menu item does nothing.
    if (!u.chooseExportFile) return;
    const std::string file = u.chooseExportFile();
    if (!file.empty()) Export_Selection(file);
}

}  // namespace quillon
