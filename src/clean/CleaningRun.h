#pragma once
// The cleaning run: checks, confirmations and the walk over marked folders.
#include <cstdint>
#include <memory>
#include <string>

namespace quillon::ui { class TreeNode; }
namespace quillon {

class frmRemoveItems;
class MailFolder;
class MailItem;

class CleaningRun {
public:
    explicit CleaningRun(frmRemoveItems& w) : w(w) {}
    void Bind() {}

    void cmdRun_Click();
    [[nodiscard]] bool Check_Screen();
    [[nodiscard]] bool Confirm_Selection_Count();
    // What the run will take, as the count message gives it: items, and
    // folders (0 in row mode).
    void Count_Selection(int64_t& items, int64_t& folders);
    // No Permanent Delete, Turbo or Delete Folders: items are moved.
    [[nodiscard]] bool IsMoveRun() const;
    // The folder record is its store's Deleted Items folder.
    [[nodiscard]] bool IsDeletedItemsRecord(int32_t folderIndex) const;
    void Process_Each_Node(ui::TreeNode& node, int32_t& runCount);
    [[nodiscard]] bool Confirm_Current_Folder(MailFolder& folder);
    [[nodiscard]] int Confirm_Current_Item(MailItem& item);
    // Same, for an item known by its listed subject.
    [[nodiscard]] int Confirm_Current_Item(const std::string& subject);
    // Items below a node, read live from the store.
    [[nodiscard]] int32_t Get_Folder_Item_Count(ui::TreeNode* node, bool onlyChecked, bool includeSelf);

    // The result message of a run.
    [[nodiscard]] std::string ResultText(int32_t runCount, bool foldersDeleted) const;

private:
    frmRemoveItems& w;
    int64_t confirmedCount_ = 0;  // the count the user confirmed, for the progress bar
    void CleanOneNode(ui::TreeNode& node, int32_t& runCount);
    void FinishRun(int32_t runCount);
    void RestoreAfterError();
};

}  // namespace quillon
