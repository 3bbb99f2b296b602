/*
 * Links control names to topic numbers and cuts single topics out of the HTML help file. Controls
 * take their numbers from the table here, while ReadTopicMap builds the same kind of mapping from
 * the file, and neither consults the other. TopicOfLink reads a number from a link and TopicHtml
 * turns a number into a page. The file is searched as plain text, not parsed, so its tags must be
 * spelled exactly as the search strings are.
 */
#include "support/HelpTopics.h"

#include <array>
#include <cstdlib>
#include <utility>

namespace quillon {

namespace {

// Names are matched exactly, including an index in brackets, so each chkType control needs its own
// row although they share topic 1360. The array size must equal the number of rows: a larger one
// would leave null names, which DesignTopic cannot compare.
constexpr std::array<std::pair<const char*, int32_t>, 50> kDesign{{{"trvFolders", 1010},
                                                                   {"grdItems", 1020},
                                                                   {"sbStatusBar", 1030},
                                                                   {"lblCurrentFolder", 1040},
                                                                   {"frmOptions", 1050},
                                                                   {"lblScreenOptions", 1051},
                                                                   {"lblProcessingOptions", 1052},
                                                                   {"lblFilterOptions", 1053},
                                                                   {"picSlider", 1060},
                                                                   {"picSlider2", 1060},
                                                                   {"cmdRun", 1070},
                                                                   {"chkMarkSubFolders", 1100},
                                                                   {"chkCollapseFolders", 1110},
                                                                   {"chkShowAllFolders", 1120},
                                                                   {"chkShowSelectedItems", 1130},
                                                                   {"chkShowUnselectedItems", 1140},
                                                                   {"chkSelectByRow", 1150},
                                                                   {"chkTurbo", 1200},
                                                                   {"chkPermanentDelete", 1210},
                                                                   {"chkConfirmFolders", 1220},
                                                                   {"chkConfirmItems", 1230},
                                                                   {"chkDeleteFolders", 1240},
                                                                   {"chkSelectUnread", 1300},
                                                                   {"chkSelectDate", 1310},
                                                                   {"dtpCutoffDate", 1311},
                                                                   {"chkSelectSubject", 1320},
                                                                   {"txtSelectSubject", 1321},
                                                                   {"chkMatchCase", 1330},
                                                                   {"chkMatchWord", 1340},
                                                                   {"chkSelectType", 1350},
                                                                   {"chkType(43)", 1360},
                                                                   {"chkType(26)", 1360},
                                                                   {"chkType(44)", 1360},
                                                                   {"chkType(40)", 1360},
                                                                   {"chkType(48)", 1360},
                                                                   {"chkType(42)", 1360},
                                                                   {"mnuFile", 1400},
                                                                   {"mnuRefreshCurrent", 1410},
                                                                   {"mnuRefresh", 1420},
                                                                   {"mnuResetOptions", 1430},
                                                                   {"mnuUnmark", 1440},
                                                                   {"mnuQuit", 1450},
                                                                   {"mnuOpenStore", 1405},
                                                                   {"mnuExportSelection", 1447},
                                                                   {"mnuUndoLastClean", 1448},
                                                                   {"mnuHelp", 1500},
                                                                   {"mnuQuillonHelp", 1510},
                                                                   {"mnuOnlineHelp", 1520},
                                                                   {"mnuAbout", 1530},
                                                                   {"mnuWhatsThis", 1540}}};

// Text between two markers after pos, or nullopt.
std::optional<std::string> Between(const std::string& s, size_t& pos, const std::string& open,
                                   const std::string& close) {
    // The position moves past the closing marker only on success, so repeated calls walk through
    // the text. With the markers [ and ] and the text [7][8], the first call returns 7 and sets
    // the position to 3, and the next returns 8.
    const size_t a = s.find(open, pos);
    if (a == std::string::npos) return std::nullopt;
    const size_t b = s.find(close, a + open.size());
    if (b == std::string::npos) return std::nullopt;
    pos = b + close.size();
    return s.substr(a + open.size(), b - a - open.size());
}

// Drops everything from a less-than sign to the next greater-than sign, then trims the ends. An
// unclosed tag swallows the rest of the text, and character entities stay as written.
std::string StripTags(const std::string& s) {
    std::string out;
    bool inTag = false;
    for (char c : s) {
        if (c == '<') inTag = true;
        else if (c == '>') inTag = false;
        else if (!inTag) out += c;
    }
    const auto b = out.find_first_not_of(" \t\r\n");
    const auto e = out.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string{} : out.substr(b, e - b + 1);
}

}  // namespace

int32_t HelpTopics::DesignTopic(const std::string& controlName) {
    for (const auto& [name, topic] : kDesign)
        if (controlName == name) return topic;
    return 0;
}

// A control missing from the table gets 0, which replaces any topic it had before; null entries
// are skipped.
void HelpTopics::AssignDesignTopics(const std::vector<ui::Control*>& controls) {
    for (ui::Control* c : controls)
        if (c) c->WhatsThisHelpID = DesignTopic(c->Name);
}

std::optional<std::string> HelpTopics::TopicHtml(const std::string& fileHtml, int32_t topic) {
    if (topic == kContents) return fileHtml;
    // The closing quote in the search string keeps topic 101 from matching the section of topic
    // 1010.
    const std::string open = "<section class=\"topic\" id=\"t" + std::to_string(topic) + "\">";
    const size_t a = fileHtml.find(open);
    if (a == std::string::npos) return std::nullopt;
    // The first closing tag after the start ends the topic, so a topic must not contain a nested
    // section.
    const size_t b = fileHtml.find("</section>", a);
    if (b == std::string::npos) return std::nullopt;
    // 10 is the length of the closing section tag, which stays in the copy; the 7 below does the
    // same for the closing head tag.
    const std::string section = fileHtml.substr(a, b + 10 - a);
    std::string head;
    const size_t h1 = fileHtml.find("<head>"), h2 = fileHtml.find("</head>");
    if (h1 != std::string::npos && h2 != std::string::npos && h1 < h2) head = fileHtml.substr(h1, h2 + 7 - h1);
    // The link back points at #t0, which TopicOfLink reads as 0, and for 0 this method returns the
    // whole file.
    return "<!DOCTYPE html>\n<html>" + head + "<body>\n" + section +
           "\n<p class=\"nav\"><a href=\"#t0\">Contents</a></p>\n</body></html>\n";
}

std::map<std::string, int32_t> HelpTopics::ReadTopicMap(const std::string& fileHtml) {
    std::map<std::string, int32_t> map;
    size_t pos = 0;
    const auto table = Between(fileHtml, pos, "<table id=\"topic-map\">", "</table>");
    if (!table) return map;
    size_t p = 0;
    while (auto row = Between(*table, p, "<tr>", "</tr>")) {
        size_t q = 0;
        // q carries the search from the first cell to the second, so these two calls must stay in
        // this order.
        const auto number = Between(*row, q, "<td>", "</td>");
        const auto controls = Between(*row, q, "<td>", "</td>");
        if (!number || !controls) continue;
        const std::string n = StripTags(*number);
        char* end = nullptr;
        const long v = std::strtol(n.c_str(), &end, 10);
        // The whole cell must be a number. Empty text needs its own test, since there too strtol
        // leaves the end pointer at the terminator.
        if (n.empty() || *end) continue;
        // One topic may serve several controls, listed with commas.
        const std::string names = StripTags(*controls);
        size_t start = 0;
        for (;;) {
            const size_t comma = names.find(',', start);
            const std::string one = StripTags(
                names.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            // A row for 1060 listing picSlider, picSlider2 adds two entries. A name repeated in a
            // later row takes the later number, and empty pieces from a doubled or trailing comma
            // are dropped.
            if (!one.empty()) map[one] = static_cast<int32_t>(v);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return map;
}

std::optional<int32_t> HelpTopics::TopicOfLink(const std::string& href) {
    // The length check refuses a bare #t, which strtol would otherwise read as 0, the contents.
    if (href.size() < 3 || href[0] != '#' || href[1] != 't') return std::nullopt;
    char* end = nullptr;
    const long v = std::strtol(href.c_str() + 2, &end, 10);
    // #t1010 gives 1010, while #t1010x is refused. Whether the file has that topic is for
    // TopicHtml to find.
    if (*end) return std::nullopt;
    return static_cast<int32_t>(v);
}

}  // namespace quillon
