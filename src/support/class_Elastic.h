#pragma once
// Makes chosen controls of a window follow the window's size: each grows and
// shrinks by what the window gained or lost since Init. Sizes always derive
// from the values recorded at Init, so errors never add up.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillon {

// A window as the layout sees it: its own size and its controls in
// collection order. A control may lack a size (nullopt) or refuse a value
// (the setter returns false); both are passed over.
class ElasticWindow {
public:
    virtual ~ElasticWindow() = default;
    [[nodiscard]] virtual double Width() const = 0;
    [[nodiscard]] virtual double Height() const = 0;
    virtual void setWidth(double v) = 0;
    virtual void setHeight(double v) = 0;
    [[nodiscard]] virtual int ControlCount() const = 0;
    [[nodiscard]] virtual std::string ControlName(int i) const = 0;
    [[nodiscard]] virtual std::optional<double> ControlWidth(int i) const = 0;
    [[nodiscard]] virtual std::optional<double> ControlHeight(int i) const = 0;
    virtual bool setControlWidth(int i, double v) = 0;
    virtual bool setControlHeight(int i, double v) = 0;
};

class class_Elastic {
public:
    void Init(ElasticWindow& window);
    void FormResize(ElasticWindow& window);

    // The controls that follow the window's width and height.
    static const std::vector<std::string>& WidthList();
    static const std::vector<std::string>& HeightList();

    [[nodiscard]] int32_t DesignedWidth() const { return designedWidth_; }
    [[nodiscard]] int32_t DesignedHeight() const { return designedHeight_; }
    [[nodiscard]] bool SkipNext() const { return skipNext_; }

private:
    // 32-bit: a large screen is wider than 32767 twips.
    int32_t designedHeight_ = 0, designedWidth_ = 0;
    int32_t lastIndex_ = -1;
    std::vector<int32_t> widths_, heights_;
    bool skipNext_ = false;
};

}  // namespace quillon
