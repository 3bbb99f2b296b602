/*
 * Asks a Yes/No question built from the pending error; after a Yes, later calls return at once
 * until setSuppressMessages(false).
 */
#include "support/ProcessError.h"

namespace quillon {

// Reads err_ at the moment of the call, so call it before the pending error is cleared or
// replaced.
std::string ProcessError::MessageText(const std::string& process, const std::string& item) const {
    const std::string nl = ui::CRLF;
    return "An processing error has occurred." + nl + nl + "The following item could not be processed:" + nl +
           "  Source:    \t" + err_.Source + nl + "  Process:   \t" + process + nl + "  Item:      \t" + item + nl +
           "  Descripton:\t" + err_.Description + nl + "  Number:    \t" + std::to_string(err_.Number) + nl + nl +
           "Suppress further messages?";
}

void ProcessError::DisplayProcessingError(const std::string& process, const std::string& item) {
    if (suppress_) return;
    if (box_.Show(MessageText(process, item), ui::vbYesNo, ui::kAppTitle) == ui::vbYes) suppress_ = true;
}

}  // namespace quillon
