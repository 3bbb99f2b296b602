// Export Selection... writes what the next run takes: for each way of
// deleting, the EntryIDs of the CSV are the items (folders) the run then
// took from the store, and its lines are RFC 4180.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "MaildirCase.h"
#include "clean/SelectionExport.h"

namespace fs = std::filesystem;
using quillon::testkit::MaildirCase;
using Names = std::set<std::string>;

namespace {

// Message files below the store outside Deleted Items, by base name.
Names Messages(const fs::path& root) {
    Names n;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(root).generic_string();
        // The prefix test also leaves out folders below the bin, such as .Trash.X, so a message
        // moved there counts as taken.
        if (rel.rfind(".Trash", 0) == 0 || !it->is_regular_file()) continue;
        const std::string dir = it->path().parent_path().filename().string();
        if (dir != "cur" && dir != "new") continue;
        const std::string f = it->path().filename().string();
        // The name is cut at the colon, so 1.a:2,S gives 1.a and a mere change of flags does not
        // look like a removal.
        n.insert(f.substr(0, f.find(':')));
    }
    return n;
}

// Lists the Maildir++ folders directly below the root without their leading dot: .A gives A. The
// inbox is the root itself and is not among them.
Names Folders(const fs::path& root) {
    Names n;
    for (const auto& e : fs::directory_iterator(root))
        if (e.is_directory() && e.path().filename().string()[0] == '.')
            n.insert(e.path().filename().string().substr(1));
    return n;
}

// RFC 4180 records (quoted fields may hold commas, quotes, breaks).
std::vector<std::vector<std::string>> ParseCsv(const std::string& s) {
    // One record is open from the start, so rows.back() is valid for the first field.
    std::vector<std::vector<std::string>> rows(1);
    std::string f;
    bool quoted = false, any = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quoted) {
            // A doubled quote inside a quoted field is one literal quote. This must be tested
            // before the closing quote, or the field would end at the first of the two.
            if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') {
                f += '"';
                ++i;
            } else if (c == '"') quoted = false;
            else f += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(f);
            f.clear();
        } else if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
            rows.back().push_back(f);
            f.clear();
            rows.emplace_back();
            ++i;
        } else {
            // A lone CR or LF outside quotes stays in the field, so a file with bare LF line ends
            // does not pass as proper records.
            f += c;
        }
        any = true;
    }
    // The last line break opens a record that nothing follows. "a,b" with its CRLF yields one full
    // and one empty record, and the empty one is dropped here.
    if (any && rows.back().empty() && f.empty()) rows.pop_back();
    return rows;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The two flags steer the comparison: folders selects the CSV column and the kind of snapshot, and
// exact selects equality or a strict subset.
struct ExportCase {
    const char* name;
    const char* scenario;  // after the fixture and `store`; $CSV is the export file
    bool folders = false;  // Delete Folders: the CSV names folders
    bool exact = true;     // false: the run also takes live items the count had not loaded
};

// The subjects hold a comma, quotes and a leading equals sign on purpose, so the export has to
// quote fields for the parsed rows to come out right.
const char* kFixture =
    "@mail Postfach/cur/2000.in:2,S 2019-01-01 \"inbox, old\"\n"
    "@mail Postfach/cur/2001.new:2,S 2024-05-01 \"=1+2 recent\"\n"
    "@mail Postfach/.A/cur/1.a:2,S 2019-02-01 \"say \\\"hi\\\"\"\n"
    "@mail Postfach/.A/cur/2.b:2,RS 2024-05-02 \"recent a\"\n"
    "@mail Postfach/.B/cur/3.c:2,S 2019-03-01 \"old b\"\n"
    "@folder Postfach/.C\n"
    "@folder Postfach/.Trash\n"
    "store $TMP/Postfach\n"
    "today 2024-06-01\n";

// Each scenario exports shortly before it presses cmdRun, with the selection unchanged between the
// two. In FolderRecords the cutoff of 2020-01-01 leaves 2000.in and 1.a as the older messages of
// the two checked folders, while 2001.new and 2.b are newer.
const ExportCase kCases[] = {
    {"FolderRecords", R"(answer OK
start
check "Postfach/Inbox"
check "Postfach/A"
set chkSelectDate 1
set dtpCutoffDate 2020-01-01
key dtpCutoffDate enter
answer OK
export $CSV
answer OK
answer OK
press cmdRun
)"},
    {"Rows", R"(answer OK
start
set chkShowAllFolders 1
set chkSelectByRow 1
check "Postfach/A"
check "Postfach/B"
grid click 1
grid click 3 ctrl
answer OK
export $CSV
answer OK
answer OK
press cmdRun
)"},
    {"Turbo", R"(answer OK
start
set chkTurbo 1
check "Postfach/A"
answer OK
export $CSV
answer OK
answer Yes
answer OK
press cmdRun
)"},
    {"DeleteFolders", R"(answer OK
start
set chkDeleteFolders 1
check "Postfach/C"
check "Postfach/B"
answer OK
export $CSV
answer OK
answer Yes
answer OK
press cmdRun
)",
     true},
    {"LiveItems", R"(during 1 set chkSelectDate 1
during 2 set dtpCutoffDate 2020-01-01
during 3 key dtpCutoffDate enter
during 4 check "Postfach/Big"
during 259 export $CSV
during 260 press cmdRun
answer OK
answer OK
answer OK
answer OK
start
)",
     false, false},
};

class ExportSelection : public ::testing::TestWithParam<ExportCase> {};

TEST_P(ExportSelection, CsvIsWhatTheRunTakes) {
    const ExportCase& c = GetParam();
    MaildirCase mc;
    std::string fixture = kFixture;
    if (std::string(c.name) == "LiveItems") fixture = "@mails Postfach/.Big/cur a 250 2019-01-01 \"old\"\n" + fixture;
    const fs::path csvFile = mc.dir() / "selection.csv";
    std::string scenario = c.scenario;
    // play() replaces $TMP but not $CSV, so the path is put in here. Searching from the start
    // again ends because the path itself does not contain $CSV.
    for (size_t p; (p = scenario.find("$CSV")) != std::string::npos;) scenario.replace(p, 4, csvFile.string());
    // The store is built first, so that what is there before the run is known.
    std::string rest;
    std::istringstream in(fixture);
    for (std::string l; std::getline(in, l);) {
        // Fixture lines act on the disk at once; the store and today lines wait in rest and are
        // played later in front of the scenario. The snapshots below fall between the two.
        if (l.rfind("@", 0) == 0) mc.fixture(l.substr(1));
        else rest += l + "\n";
    }
    const fs::path root = mc.dir() / "Postfach";
    const Names before = Messages(root), foldersBefore = Folders(root);
    int status = -1;
    const std::string out = mc.play(rest + scenario, &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_TRUE(fs::exists(csvFile)) << out;
    const auto rows = ParseCsv(ReadAll(csvFile));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Store", "Folder", "Date", "Sender", "Subject", "Size", "EntryID"}));
    Names listed;
    for (size_t i = 1; i < rows.size(); ++i) {
        // Stops the test before the fixed column numbers below could read past a short row.
        ASSERT_EQ(rows[i].size(), 7u) << i;
        EXPECT_EQ(rows[i][0], "Postfach");
        // Column 1 is the folder and column 6 the EntryID, which is compared with the base names
        // from Messages().
        if (c.folders) listed.insert(rows[i][1]);
        else listed.insert(rows[i][6]);
        if (!c.folders) {
            EXPECT_FALSE(rows[i][5].empty()) << "size of " << rows[i][6];
        }
    }
    // The set swallows repeats, so a size below the number of data rows reveals an item exported
    // twice.
    EXPECT_EQ(listed.size(), rows.size() - 1) << "no item twice";
    Names taken;
    if (c.folders) {
        const Names after = Folders(root);
        std::set_difference(foldersBefore.begin(), foldersBefore.end(), after.begin(), after.end(),
                            std::inserter(taken, taken.end()));
    } else {
        const Names after = Messages(root);
        // What was there before and is gone after is what the run took. The algorithm needs sorted
        // ranges, which std::set provides; names that are new afterwards do not matter.
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                            std::inserter(taken, taken.end()));
    }
    if (c.exact) {
        EXPECT_EQ(listed, taken) << out;
    } else {
        EXPECT_TRUE(std::includes(taken.begin(), taken.end(), listed.begin(), listed.end())) << out;
        // Equal sets would pass the subset check too, but then the case would not have exercised a
        // partly loaded count.
        EXPECT_LT(listed.size(), taken.size()) << "the count had not loaded every item";
    }
    // Two empty sets would compare equal, so a run that took nothing has to fail here.
    EXPECT_FALSE(taken.empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, ExportSelection, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExportSelectionCsv, FieldsKeepRfc4180AndDefuseFormulas) {
    using quillon::SelectionExport;
    struct Row {
        const char* in;
        const char* out;
    };
    const Row rows[] = {
        {"plain", "plain"},
        {"a, b", "\"a, b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"=SUM(A1)", "'=SUM(A1)"},
        {"+1", "'+1"},
        {"-2", "'-2"},
        {"@x", "'@x"},
        {"=a,b", "\"'=a,b\""},
        {"Grüße", "Grüße"},
        {"", ""},
    };
    // The apostrophe belongs to the field's text and comes before any quoting: "=a,b" gets the
    // apostrophe first, and its comma then puts quotes around the whole. An empty field stays
    // empty, without quotes.
    for (const Row& r : rows) EXPECT_EQ(SelectionExport::TextField(r.in), r.out) << r.in;
}

}  // namespace
