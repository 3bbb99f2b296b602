// The filter's criteria on their own: no window, no controls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/FilterCriteria.h"

namespace quillon {
namespace {

ItemData Item(int32_t cls, const std::string& subject, VbDate date, bool unread = false) {
    ItemData d;
    d.ItemClass = cls;
    d.Subject = subject;
    d.ItemDate = date;
    d.Unread = unread;
    return d;
}

FilterCriteria BySubject(const std::string& typed, bool matchCase, bool matchWord) {
    FilterCriteria c;
    c.BySubject = true;
    c.MatchCase = matchCase;
    c.MatchWord = matchWord;
    c.Subject = FilterCriteria::SubjectKey(typed, matchCase);
    return c;
}

TEST(FilterMatches, Subject) {
    struct Case {
        const char* typed;
        bool matchCase, matchWord;
        const char* subject;
        bool match;
    };
    const std::vector<Case> cases{
        {"re", false, false, "Re: lunch", true},  // a prefix, case-blind
        {"re", true, false, "Re: lunch", false},  // Match Case
        {"Re", true, false, "Re: lunch", true},
        {"re", false, true, "Re: lunch", false},          // Match Word: the whole subject
        {"re: LUNCH", false, true, "Re: lunch  ", true},  // trailing spaces never count
        {"  re", false, false, " RE: x", true},           // leading ones only without Match Case
        {" Re", true, false, "Re: x", false},
        {"straße", false, true, "STRASSE", true},     // sharp s folds to SS
        {"", false, false, "anything", true},         // empty text: every subject
        {"lunch", false, false, "Re: lunch", false},  // a prefix, not a substring
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " / " + c.subject);
        const FilterCriteria k = BySubject(c.typed, c.matchCase, c.matchWord);
        EXPECT_EQ(MatchesSubject(k, c.subject), c.match);
        EXPECT_EQ(Matches(k, Item(43, c.subject, 0)), c.match);
    }
}

// The subject is compared with the key as it comes, without making its
// key first: every subject of the table, in every mode, against keys typed
// as prefixes of it, must match exactly when its own key (SubjectKey)
// starts with or equals the typed one's.
TEST(FilterMatches, SubjectAsItsKeyWouldMatch) {
    const std::vector<std::string> subjects{
        "",
        "   ",
        "Re: lunch",
        "  re: LUNCH  ",
        "RE",
        "re ",
        "Straße",
        "STRASSE",
        "strasse x",
        "ẞ",
        "ǆemal",
        "Ǆ",
        "ſ",
        "ı",
        "Счёт на оплату",
        "СЧЁТ",
        "a\xff"
        "b",
        "\xc3",
        "\xc3 ",
        " \xe2\x82",
        "x\xf0\x9f\x98\x80y",
        "日本語",
        "Re: Re: Re:",
    };
    const std::vector<std::string> typed{"",      " ",     "re",        "RE",   "  re",       "Re: l", "re: lunch",
                                         "stras", "straß", "s",         "ǅ",    "i",          "сч",    "СЧЁТ",
                                         "a\xff", "\xc3",  "x\xf0\x9f", "日本", "re: re: re:"};
    int matched = 0;
    for (const std::string& subject : subjects)
        for (const std::string& t : typed)
            for (const bool matchCase : {false, true})
                for (const bool matchWord : {false, true}) {
                    const FilterCriteria c = BySubject(t, matchCase, matchWord);
                    const std::string key = FilterCriteria::SubjectKey(subject, matchCase);
                    const bool want = matchWord ? key == c.Subject : key.compare(0, c.Subject.size(), c.Subject) == 0;
                    SCOPED_TRACE("typed '" + t + "' subject '" + subject + "' case " + std::to_string(matchCase) +
                                 " word " + std::to_string(matchWord));
                    EXPECT_EQ(MatchesSubject(c, subject), want);
                    matched += want;
                }
    // The table has matches in it, not only misses.
    EXPECT_GT(matched, 40);
}

TEST(FilterMatches, DateTypeAndUnread) {
    const VbDate cutoff = MakeDateTime(2024, 3, 10, 9, 30, 0);
    FilterCriteria c;
    c.ByDate = true;
    c.CutoffDate = cutoff;
    EXPECT_TRUE(Matches(c, Item(43, "x", MakeDateTime(2024, 3, 10, 23, 0, 0))));  // the cut-off day is in
    EXPECT_TRUE(Matches(c, Item(43, "x", MakeDate(2024, 3, 1))));
    EXPECT_FALSE(Matches(c, Item(43, "x", MakeDate(2024, 3, 11))));

    FilterCriteria t;
    t.ByType = true;
    t.Types[0] = true;  // Mail (43)
    t.Types[2] = true;  // Notes (44)
    EXPECT_TRUE(Matches(t, Item(43, "x", 0)));
    EXPECT_TRUE(Matches(t, Item(44, "x", 0)));
    EXPECT_FALSE(Matches(t, Item(26, "x", 0)));  // an appointment, its box off
    EXPECT_FALSE(Matches(t, Item(69, "x", 0)));  // no box at all
    t.ByType = false;
    EXPECT_TRUE(Matches(t, Item(26, "x", 0)));  // the boxes count only with the type criterion on

    // Unread items are left alone unless the user selects them.
    FilterCriteria none;
    EXPECT_TRUE(Matches(none, Item(43, "x", 0)));
    EXPECT_FALSE(Matches(none, Item(43, "x", 0, true)));
    none.Unread = true;
    EXPECT_TRUE(Matches(none, Item(43, "x", 0, true)));

    // Every criterion that is on must hold.
    FilterCriteria all = BySubject("re", false, false);
    all.ByDate = true;
    all.CutoffDate = cutoff;
    EXPECT_TRUE(Matches(all, Item(43, "RE: a", MakeDate(2024, 1, 1))));
    EXPECT_FALSE(Matches(all, Item(43, "RE: a", MakeDate(2024, 5, 1))));
    EXPECT_FALSE(Matches(all, Item(43, "Fwd: a", MakeDate(2024, 1, 1))));
}

}  // namespace
}  // namespace quillon
