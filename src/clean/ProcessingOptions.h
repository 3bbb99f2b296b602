#pragma once
// The click handlers of Turbo, Permanent Delete and Delete Folders, which
// keep the other options consistent with them.
namespace quillon {

class frmRemoveItems;

class ProcessingOptions {
public:
    explicit ProcessingOptions(frmRemoveItems& w) : w(w) {}
    void Bind() {}

    void chkPermanentDelete_Click();
    void chkDeleteFolders_Click();
    void chkTurbo_Click();

private:
    frmRemoveItems& w;
    // Permanent Delete as it was before Delete Folders switched it on; -1
    // when Delete Folders did not switch it.
    int permanentBeforeFolders_ = -1;
};

}  // namespace quillon
