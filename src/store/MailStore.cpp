#include "store/MailStore.h"

// Stand-ins until every binding fills the batch members in itself.
namespace quillon {
namespace {
[[noreturn]] void NotOffered(const char* what) {
    throw AppError(ErrNo::IoFailure, "Quillon", std::string(what) + " is not offered by this store",
                   ErrorScope::Store);
}
}  // namespace

std::vector<ListedItem> MailItems::Summaries(int32_t, int32_t) { NotOffered("Summaries"); }
std::vector<std::string> MailItems::EntryIDs(int32_t, int32_t) { NotOffered("EntryIDs"); }
void MailFolder::ChangeItems(ChangeKind, std::vector<ItemChange>&, BatchHost&) { NotOffered("ChangeItems"); }

}  // namespace quillon
