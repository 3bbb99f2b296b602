#pragma once
// The wait window shown while attaching and building the tree.
#include <string>

#include "ui/Control.h"

namespace quillon {

class frmMessageBox {
public:
    ui::Control window{"frmMessageBox"};
    ui::Label Label1{"Label1"};
    bool Loaded = false;

    // Load (its handler sets the first text) and show.
    void Load();
    void Show() {
        if (!Loaded) Load();
        window.setVisible(true);
    }
    void Hide() { window.setVisible(false); }
    void Unload() {
        Loaded = false;
        window.setVisible(false);
    }
    void SetText(const std::string& firstLine);

    static constexpr const char* kInitializing = "Initializing Outlook.";
    static constexpr const char* kBuilding = "Building Folder Tree.";
};

}  // namespace quillon
