#pragma once
// The on-line help window's own logic, without a toolkit: its designed size,
// the browser control that fills it, the size kept in settings 302/303 and
// the elastic layout. The Qt window mirrors these models.
#include "support/Registry_Routines.h"
#include "support/class_Elastic.h"
#include "ui/Control.h"

namespace quillon {

class HelpBrowserForm : public ElasticWindow {
public:
    static constexpr double kDesignedWidth = 9600;  // twips
    static constexpr double kDesignedHeight = 7200;
    // A saved height must be above this to be restored.
    static constexpr double kMinRestoredHeight = 5000;

    explicit HelpBrowserForm(Registry_Routines& settings);

    ui::Control form{"frmHelpBrowser"};
    ui::Control WebBrowser1{"WebBrowser1"};

    void Form_Load();
    void Form_Resize() { elastic_.FormResize(*this); }
    void Form_Unload();

    // ElasticWindow: the window's controls in collection order.
    [[nodiscard]] double Width() const override { return form.Width(); }
    [[nodiscard]] double Height() const override { return form.Height(); }
    void setWidth(double v) override { form.setWidth(v); }
    void setHeight(double v) override { form.setHeight(v); }
    [[nodiscard]] int ControlCount() const override { return 1; }
    [[nodiscard]] std::string ControlName(int i) const override { return WebBrowser1.Name; }
    [[nodiscard]] std::optional<double> ControlWidth(int i) const override { return WebBrowser1.Width(); }
    [[nodiscard]] std::optional<double> ControlHeight(int i) const override { return WebBrowser1.Height(); }
    // The browser control refuses a negative size.
    bool setControlWidth(int i, double v) override;
    bool setControlHeight(int i, double v) override;

private:
    Registry_Routines& settings_;
    class_Elastic elastic_;
};

}  // namespace quillon
