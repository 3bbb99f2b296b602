/*
 * Joins the top folders of several namespaces into one numbered list and sends item lookups to the
 * member that owns the store. Folders does both jobs: it gathers each member's folder list and
 * records their StoreIDs in storeIds_, whose positions match members_. GetItemFromID uses that
 * record when it can and otherwise tries the members in order, so it also works before Folders has
 * run.
 */
#include "store/StoreSetNamespace.h"

namespace quillon {
namespace {

class StoreSetFolders : public MailFolders {
public:
    explicit StoreSetFolders(std::vector<std::shared_ptr<MailFolders>> parts) : parts_(std::move(parts)) {}

    [[nodiscard]] int32_t Count() override {
        int32_t n = 0;
        for (auto& p : parts_) n += p->Count();
        return n;
    }
    [[nodiscard]] std::shared_ptr<MailFolder> Item(int32_t index) override {
        auto [part, i] = locate(index);
        return part->Item(i);
    }
    void Remove(int32_t index) override {
        auto [part, i] = locate(index);
        part->Remove(i);
    }

private:
    std::vector<std::shared_ptr<MailFolders>> parts_;

    // Walks the parts, taking each one's count off the index. With parts of 2 and 3 folders, index
    // 4 becomes folder 2 of the second part; 0 and 6 throw. Counts are read afresh on every call,
    // so a Remove shifts later indexes. The returned pointer stays owned by parts_.
    std::pair<MailFolders*, int32_t> locate(int32_t index) {
        if (index >= 1) {
            int32_t i = index;
            for (auto& p : parts_) {
                const int32_t n = p->Count();
                if (i <= n) return {p.get(), i};
                i -= n;
            }
        }
        throw AppError(ErrNo::OutOfRange, "Quillon", "Subscript out of range");
    }
};

}  // namespace

std::shared_ptr<MailFolders> StoreSetNamespace::Folders() {
    std::vector<std::shared_ptr<MailFolders>> parts;
    // Every member gets a slot, even one that returns no folders, so that position m means the
    // same member in both vectors.
    storeIds_.assign(members_.size(), {});
    for (size_t m = 0; m < members_.size(); ++m) {
        std::shared_ptr<MailFolders> f = members_[m]->Folders();
        if (!f) continue;
        for (int32_t i = 1, n = f->Count(); i <= n; ++i) {
            try {
                storeIds_[m].push_back(f->Item(i)->StoreID());
            } catch (const AppError&) {
                // the tree build reports the store; its items are then asked of every member
            }
        }
        parts.push_back(std::move(f));
    }
    return std::make_shared<StoreSetFolders>(std::move(parts));
}

std::shared_ptr<MailFolder> StoreSetNamespace::GetDefaultFolder(int32_t kind) {
    for (auto& m : members_)
        if (std::shared_ptr<MailFolder> f = m->GetDefaultFolder(kind)) return f;
    return {};
}

std::shared_ptr<MailItem> StoreSetNamespace::GetItemFromID(const std::string& entryId, const std::string& storeId) {
    if (!storeId.empty()) {
        // Members added since the last Folders call have no slot yet, hence the check against both
        // sizes; the loop further down still reaches them.
        for (size_t m = 0; m < storeIds_.size() && m < members_.size(); ++m)
            for (const std::string& id : storeIds_[m])
                if (id == storeId) return members_[m]->GetItemFromID(entryId, storeId);
    }
    // Not listed yet, or any store: an identifier one member does not know
    // (or cannot even read as its own) may be another's.
    for (auto& m : members_) {
        try {
            return m->GetItemFromID(entryId, storeId);
        } catch (const AppError& e) {
            // Only "not mine" errors move on to the next member. Another failure, such as
            // IoFailure, is passed up so that it is not mistaken for a missing item.
            if (e.Number != ErrNo::NotFound && e.Number != ErrNo::BadName) throw;
        }
    }
    throw AppError(ErrNo::NotFound, "Quillon", storeId.empty() ? "The item no longer exists" : "No such mail store");
}

}  // namespace quillon
