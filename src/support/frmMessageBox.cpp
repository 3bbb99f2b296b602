/*
 * Fills the wait window's label with a first line, a blank line and a request to wait.
 */
#include "support/frmMessageBox.h"

#include "ui/MessageBox.h"

namespace quillon {

void frmMessageBox::Load() {
    Loaded = true;
    SetText(kInitializing);
}

void frmMessageBox::SetText(const std::string& firstLine) {
    Label1.setCaption(firstLine + ui::CRLF + ui::CRLF + "Please wait ...");
}

}  // namespace quillon
