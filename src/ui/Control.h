#pragma once
// Retained models of the window's controls. They hold exactly the state the
// window logic reads and writes; a binding (Qt or scripted) mirrors them.
#include <cstdint>
#include <functional>
#include <string>

namespace quillon::ui {

// Colours are &HBBGGRR values.
using Colour = uint32_t;
constexpr Colour RGB(int r, int g, int b) {
    return static_cast<Colour>(r) | (static_cast<Colour>(g) << 8) | (static_cast<Colour>(b) << 16);
}
constexpr Colour kWindowBackground = 0x80000005;  // system colour: window background
constexpr Colour kButtonFace = 0x8000000F;        // system colour: a form's own back colour

// Common properties; positions and sizes in twips.
class Control {
public:
    explicit Control(std::string name) : Name(std::move(name)) {}
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const std::string Name;

    [[nodiscard]] bool Enabled() const { return enabled_; }
    void setEnabled(bool v) {
        if (v != enabled_) {
            enabled_ = v;
            changed();
        }
    }
    [[nodiscard]] bool Visible() const { return visible_; }
    void setVisible(bool v) {
        if (v != visible_) {
            visible_ = v;
            changed();
        }
    }
    [[nodiscard]] const std::string& Caption() const { return caption_; }
    void setCaption(const std::string& v) {
        if (v != caption_) {
            caption_ = v;
            changed();
        }
    }
    [[nodiscard]] const std::string& ToolTipText() const { return toolTip_; }
    void setToolTipText(const std::string& v) {
        toolTip_ = v;
        changed();
    }
    [[nodiscard]] Colour BackColor() const { return backColor_; }
    void setBackColor(Colour v) {
        if (v != backColor_) {
            backColor_ = v;
            changed();
        }
    }
    [[nodiscard]] double Left() const { return left_; }
    [[nodiscard]] double Top() const { return top_; }
    [[nodiscard]] double Width() const { return width_; }
    [[nodiscard]] double Height() const { return height_; }
    void setLeft(double v) {
        left_ = v;
        changed();
    }
    void setTop(double v) {
        top_ = v;
        changed();
    }
    void setWidth(double v) {
        width_ = v;
        changed();
    }
    void setHeight(double v) {
        height_ = v;
        changed();
    }
    void Move(double l, double t, double w, double h) {
        left_ = l;
        top_ = t;
        width_ = w;
        height_ = h;
        changed();
    }
    // What's This topic; Tag holds free text (topic numbers are parked there).
    int WhatsThisHelpID = 0;
    std::string Tag;

    // Set by a binding: called after any property change.
    std::function<void()> onChanged;

protected:
    void changed() {
        if (onChanged) onChanged();
    }

private:
    bool enabled_ = true;
    bool visible_ = true;
    std::string caption_;
    std::string toolTip_;
    Colour backColor_ = kButtonFace;
    double left_ = 0, top_ = 0, width_ = 0, height_ = 0;
};

// A control whose user action runs a handler (button, menu entry, label link).
class Clickable : public Control {
public:
    using Control::Control;
    std::function<void()> Click;
    // A user's click: runs the handler when the control is enabled.
    void userClick() {
        if (Enabled() && Click) Click();
    }
};

using Button = Clickable;
using MenuItem = Clickable;
using Label = Control;
using Frame = Control;

// Value 0 or 1; setting a new value from code raises Click, as a user's click does.
class CheckBox : public Control {
public:
    using Control::Control;
    std::function<void()> Click;

    [[nodiscard]] int Value() const { return value_; }
    void setValue(int v) {
        v = v ? 1 : 0;
        if (v == value_) return;
        value_ = v;
        changed();
        if (Click) Click();
    }
    // The user ticks or unticks the box.
    void userToggle() {
        if (Enabled()) setValue(value_ ? 0 : 1);
    }

private:
    int value_ = 0;
};

class TextBox : public Control {
public:
    using Control::Control;
    [[nodiscard]] const std::string& Text() const { return text_; }
    void setText(const std::string& v) {
        if (v != text_) {
            text_ = v;
            changed();
            if (Change) Change();
        }
    }
    std::function<void()> Change;
    // Enter key (KeyAscii 13) and focus leaving.
    std::function<void(int& keyAscii)> KeyPress;
    std::function<void(bool& cancel)> Validate;

private:
    std::string text_;
};

class DatePicker : public Control {
public:
    using Control::Control;
    [[nodiscard]] double Value() const { return value_; }
    void setValue(double v) {
        if (v != value_) {
            value_ = v;
            changed();
            if (Change) Change();
        }
    }
    std::function<void()> Change;
    std::function<void()> CloseUp;
    std::function<void(int& keyCode, int shift)> KeyDown;
    std::function<void(bool& cancel)> Validate;

private:
    double value_ = 0;
};

class StatusBar : public Control {
public:
    using Control::Control;
    [[nodiscard]] const std::string& Panel(int i) const { return i == 1 ? p1_ : p2_; }
    void setPanel(int i, const std::string& t) {
        std::string& p = i == 1 ? p1_ : p2_;
        if (p != t) {
            p = t;
            changed();
        }
    }

private:
    std::string p1_, p2_;
};

// A picture box used as a splitter bar.
class PictureBox : public Control {
public:
    using Control::Control;
    std::function<void(int button, int shift, double x, double y)> MouseDown, MouseMove, MouseUp;
};

// The separator lines of the options frame.
struct Line {
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

}  // namespace quillon::ui
