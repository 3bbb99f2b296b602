/*
 * Checks how a browser control is stretched along with its window, and how the help browser's size
 * lasts from one opening to the next. The first tests drive class_Elastic through FakeWindow: Init
 * takes the designed sizes, then FormResize compares the window with them and writes the new
 * control sizes back through the setters. The later tests run HelpBrowserForm on a settings store
 * in a temp folder, where Form_Load reads the stored size, Form_Resize fits the browser and
 * Form_Unload saves.
 */
#include <gtest/gtest.h>

#include "testkit/TempDir.h"
#include "support/HelpBrowserForm.h"
#include "support/class_Elastic.h"

using namespace quillon;

namespace {

// A window with the browser, a control in no list and a control without a size.
struct FakeWindow : ElasticWindow {
    // The window is 1000 larger each way than WebBrowser1 below, so a browser that follows it
    // measures the window less 1000: 10000 by 5800 gives 9000 by 4800.
    double w = 9000, h = 6000;
    struct Ctl {
        std::string name;
        bool sized;
        double w, h;
    };
    // The tests reach Label1 as index 0 and the browser as index 1, so new entries belong at the
    // end.
    std::vector<Ctl> ctls{{"Label1", true, 2000, 300}, {"WebBrowser1", true, 8000, 5000}, {"Timer1", false, 0, 0}};
    int resizes = 0;  // notifications raised by setting the size

    double Width() const override { return w; }
    double Height() const override { return h; }
    void setWidth(double v) override {
        w = v;
        ++resizes;
    }
    void setHeight(double v) override {
        h = v;
        ++resizes;
    }
    int ControlCount() const override { return static_cast<int>(ctls.size()); }
    std::string ControlName(int i) const override { return ctls[i].name; }
    // An empty optional says the control has no size at all, which is not the same as a width of
    // 0.
    std::optional<double> ControlWidth(int i) const override {
        return ctls[i].sized ? std::optional<double>(ctls[i].w) : std::nullopt;
    }
    std::optional<double> ControlHeight(int i) const override {
        return ctls[i].sized ? std::optional<double>(ctls[i].h) : std::nullopt;
    }
    bool setControlWidth(int i, double v) override {
        // A refused size returns false and leaves the stored one as it was; the test of refused
        // widths rests on this. Zero is still accepted.
        if (!ctls[i].sized || v < 0) return false;
        ctls[i].w = v;
        return true;
    }
    bool setControlHeight(int i, double v) override {
        if (!ctls[i].sized || v < 0) return false;
        ctls[i].h = v;
        return true;
    }
};

TEST(Elastic, FirstResizeAfterInitIsSkippedSecondAppliesTheWholeDifference) {
    FakeWindow win;
    class_Elastic e;
    e.Init(win);
    EXPECT_EQ(win.w, 9000);
    EXPECT_EQ(win.h, 6000);
    // Set on the members and not through setWidth, so nothing is notified and the test alone
    // decides when FormResize runs.
    win.w = 9500;
    win.h = 6200;
    e.FormResize(win);
    EXPECT_EQ(win.ctls[1].w, 8000);
    EXPECT_EQ(win.ctls[1].h, 5000);
    // The difference counts from the designed 9000 by 6000, not from the skipped 9500 by 6200:
    // +1000 makes the browser 8000 + 1000 = 9000 wide. Counting from the skipped size would give
    // 8500.
    win.w = 10000;
    win.h = 5800;
    e.FormResize(win);
    EXPECT_EQ(win.ctls[1].w, 9000);
    EXPECT_EQ(win.ctls[1].h, 4800);
    // Back at the designed size: designed sizes, no drift.
    win.w = 9000;
    win.h = 6000;
    e.FormResize(win);
    EXPECT_EQ(win.ctls[1].w, 8000);
    EXPECT_EQ(win.ctls[1].h, 5000);
    // Controls in no list never change.
    EXPECT_EQ(win.ctls[0].w, 2000);
    EXPECT_EQ(win.ctls[0].h, 300);
}

TEST(Elastic, RefusedWidthKeepsLastAcceptedWhileHeightStillFollows) {
    FakeWindow win;
    class_Elastic e;
    e.Init(win);
    e.FormResize(win);  // the skipped one
    // 4000 less than designed takes the browser from 8000 to 4000, the last accepted width that
    // the next step must keep.
    win.w = 5000;
    e.FormResize(win);
    ASSERT_EQ(win.ctls[1].w, 4000);
    win.w = 500;   // browser width would be -500
    win.h = 4000;  // two thousand shorter
    // Width and height are applied apart: 8000 - 8500 = -500 is refused and 4000 stays, while 5000
    // - 2000 = 3000 goes through.
    e.FormResize(win);
    EXPECT_EQ(win.ctls[1].w, 4000);
    EXPECT_EQ(win.ctls[1].h, 3000);
}

struct Restore {
    const char* what;
    // An empty optional leaves the setting unwritten, as before the first save.
    std::optional<SettingValue> height, width;
    double expectedHeight, expectedWidth;
};

TEST(HelpBrowserSize, RestoredFromSettingsOnlyAbove5000Twips) {
    const double H = HelpBrowserForm::kDesignedHeight, W = HelpBrowserForm::kDesignedWidth;
    // The height decides for both numbers: with 5000 stored, or text that reads as 0, the stored
    // width of 8000 or 9000 is ignored too.
    const Restore cases[] = {
        {"nothing stored: designed size", std::nullopt, std::nullopt, H, W},
        {"exactly 5000 is ignored", 5000.0, 8000.0, H, W},
        {"5001 restores both", 5001.0, 8000.0, 5001, 8000},
        {"saved 6000 by 9000", 6000.0, 9000.0, 6000, 9000},
        {"digits stored as text", std::string("6000"), std::string("9000"), 6000, 9000},
        {"non-numeric text is 0", std::string("tall"), 9000.0, H, W},
        {"height without a width keeps the designed width", 6000.0, std::nullopt, 6000, W},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that no setting of an earlier case is found.
        testkit::TempDir dir;
        Registry_Routines reg(dir.path / "settings");
        if (c.height) {
            // Text of digits is written as REG_SZ, the way another tool could leave it.
            if (auto* s = std::get_if<std::string>(&*c.height))
                reg.SetRawValue(Registry_Routines::kHive, Registry_Routines::kKey, "HelpScreenHeight", RegType::REG_SZ,
                                *s);
            else reg.SaveSetting(Setting::HelpScreenHeight, *c.height);
        }
        if (c.width) {
            if (auto* s = std::get_if<std::string>(&*c.width))
                reg.SetRawValue(Registry_Routines::kHive, Registry_Routines::kKey, "HelpScreenWidth", RegType::REG_SZ,
                                *s);
            else reg.SaveSetting(Setting::HelpScreenWidth, *c.width);
        }
        HelpBrowserForm f(reg);
        f.Form_Load();
        EXPECT_EQ(f.form.Height(), c.expectedHeight);
        EXPECT_EQ(f.form.Width(), c.expectedWidth);
    }
}

TEST(HelpBrowserSize, BrowserFollowsTheWindowAndSizeIsSavedOnClose) {
    testkit::TempDir dir;
    Registry_Routines reg(dir.path / "settings");
    {
        HelpBrowserForm f(reg);
        // Nothing is stored yet, so the form opens at its designed size, from which the changes
        // below are counted.
        f.Form_Load();
        // The extra 0.4 must not survive: the browser, the saved number and the reopened form are
        // all expected at exactly 600 more.
        f.form.setWidth(f.form.Width() + 600.4);
        f.form.setHeight(f.form.Height() - 1000);
        // Unlike with the bare class_Elastic above, the first Form_Resize called here must already
        // take effect.
        f.Form_Resize();
        EXPECT_EQ(f.WebBrowser1.Width(), HelpBrowserForm::kDesignedWidth + 600);
        EXPECT_EQ(f.WebBrowser1.Height(), HelpBrowserForm::kDesignedHeight - 1000);
        EXPECT_EQ(f.WebBrowser1.Left(), 0);
        EXPECT_EQ(f.WebBrowser1.Top(), 0);
        f.Form_Unload();
    }
    // Reading the raw value also pins its stored type, a 32-bit number; GetSetting below gives the
    // height as text.
    EXPECT_EQ(reg.GetValue(Registry_Routines::kHive, Registry_Routines::kKey, "HelpScreenWidth"),
              RegValue(int32_t(HelpBrowserForm::kDesignedWidth + 600)));
    EXPECT_EQ(reg.GetSetting(Setting::HelpScreenHeight), std::to_string(int(HelpBrowserForm::kDesignedHeight - 1000)));
    // Next time it opens at that size, browser filling it.
    HelpBrowserForm again(reg);
    // The width comes back only while the saved height, kDesignedHeight - 1000, is above 5000; at
    // or below that the restore rule tested earlier would ignore both.
    again.Form_Load();
    EXPECT_EQ(again.form.Width(), HelpBrowserForm::kDesignedWidth + 600);
    EXPECT_EQ(again.WebBrowser1.Width(), again.form.Width());
    EXPECT_EQ(again.WebBrowser1.Height(), again.form.Height());
}

}  // namespace
