/*
 * Stretches the listed controls by the difference between a window's present size and its size at
 * Init. Init must run before FormResize, on the same window, because the recorded sizes are
 * matched to controls by index alone. A skip flag absorbs the resize that Init itself may cause.
 */
#include "support/class_Elastic.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillon {

namespace {

bool InList(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// A recorded size: a whole number of twips, 0 when missing or out of range.
int32_t Record(std::optional<double> v) {
    if (!v || !std::isfinite(*v)) return 0;
    const double r = std::nearbyint(*v);
    // The range test must precede the cast, since converting a double that does not fit int32_t is
    // undefined behaviour.
    if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max()) return 0;
    return static_cast<int32_t>(r);
}

}  // namespace

const std::vector<std::string>& class_Elastic::WidthList() {
    static const std::vector<std::string> names{"WebBrowser1"};
    return names;
}

const std::vector<std::string>& class_Elastic::HeightList() {
    static const std::vector<std::string> names{"WebBrowser1"};
    return names;
}

void class_Elastic::Init(ElasticWindow& window) {
    designedHeight_ = Record(window.Height());
    designedWidth_ = Record(window.Width());
    lastIndex_ = window.ControlCount() - 1;
    skipNext_ = true;
    widths_.assign(static_cast<size_t>(lastIndex_ + 1), 0);
    heights_.assign(static_cast<size_t>(lastIndex_ + 1), 0);
    for (int i = 0; i <= lastIndex_; ++i) {
        widths_[static_cast<size_t>(i)] = Record(window.ControlWidth(i));
        heights_[static_cast<size_t>(i)] = Record(window.ControlHeight(i));
    }
    // Re-setting the present size may raise a resize; skip next covers it.
    window.setHeight(window.Height());
    window.setWidth(window.Width());
    // A resize raised inside the two setters has already used up the flag, so it is set again for
    // one that arrives after Init.
    skipNext_ = true;
}

void class_Elastic::FormResize(ElasticWindow& window) {
    if (skipNext_) {
        skipNext_ = false;
        return;
    }
    // With a designed width of 6000 and a present one of 7500, dW is 1500 and a control recorded
    // at 4000 becomes 5500; back at 6000 it is 4000 again.
    const double dW = std::nearbyint(window.Width()) - designedWidth_;
    const double dH = std::nearbyint(window.Height()) - designedHeight_;
    // Controls added since Init have no recorded size and removed ones no longer exist; the
    // smaller bound keeps both out of the loop.
    const int last = std::min(lastIndex_, window.ControlCount() - 1);
    for (int i = 0; i <= last; ++i) {
        const std::string name = window.ControlName(i);
        // A refused value leaves the control as it was; the layout goes on.
        if (InList(WidthList(), name)) (void)window.setControlWidth(i, widths_[static_cast<size_t>(i)] + dW);
        if (InList(HeightList(), name)) (void)window.setControlHeight(i, heights_[static_cast<size_t>(i)] + dH);
    }
}

}  // namespace quillon
