#pragma once
#include <cstdint>
#include <string>

namespace quillon::ui { class TreeNode; }
namespace quillon {

class frmRemoveItems;

class ProcessingOptions {
public:
    explicit ProcessingOptions(frmRemoveItems& w) : w(w) {}
    // Connects this subsystem's controls to its handlers.
    void Bind();
    void chkTurbo_Click();
    void chkPermanentDelete_Click();
    void chkDeleteFolders_Click();

private:
    frmRemoveItems& w;
};

}  // namespace quillon
