#include "support/HelpBrowserForm.h"

#include <cstdlib>

namespace quillon {

HelpBrowserForm::HelpBrowserForm(Registry_Routines& settings) : settings_(settings) {
    form.setCaption("Help Browser");
    form.Move(0, 0, kDesignedWidth, kDesignedHeight);
    WebBrowser1.Move(0, 0, kDesignedWidth, kDesignedHeight);
}

void HelpBrowserForm::Form_Load() {
    elastic_.Init(*this);
    // Init re-sets the window's size: that notification is the one it skips.
    elastic_.FormResize(*this);
    const auto height = ParseNumber(settings_.GetSetting(Setting::HelpScreenHeight));
    if (height.value_or(0) > kMinRestoredHeight) {
        form.setHeight(*height);
        // A missing width keeps the designed one rather than a window of no width.
        const auto width = ParseNumber(settings_.GetSetting(Setting::HelpScreenWidth));
        if (width.value_or(0) > 0) form.setWidth(*width);
        elastic_.FormResize(*this);
    }
}

void HelpBrowserForm::Form_Unload() {
    settings_.SaveSetting(Setting::HelpScreenHeight, form.Height());
    settings_.SaveSetting(Setting::HelpScreenWidth, form.Width());
}

bool HelpBrowserForm::setControlWidth(int, double v) {
    if (v < 0) return false;
    WebBrowser1.setWidth(v);
    return true;
}

bool HelpBrowserForm::setControlHeight(int, double v) {
    if (v < 0) return false;
    WebBrowser1.setHeight(v);
    return true;
}

}  // namespace quillon
