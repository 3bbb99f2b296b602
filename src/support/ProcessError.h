#pragma once
// Reports a failure on one object of a bulk operation and lets the user
// silence further reports for the rest of that operation.
#include <string>

#include "base/AppError.h"
#include "ui/MessageBox.h"

namespace quillon {

class ProcessError {
public:
    ProcessError(ui::MessageBox& box, PendingError& err) : box_(box), err_(err) {}

    [[nodiscard]] bool SuppressMessages() const { return suppress_; }
    void setSuppressMessages(bool v) { suppress_ = v; }
    void DisplayProcessingError(const std::string& process, const std::string& item);
    [[nodiscard]] std::string MessageText(const std::string& process, const std::string& item) const;

private:
    ui::MessageBox& box_;
    PendingError& err_;
    bool suppress_ = false;
};

}  // namespace quillon
