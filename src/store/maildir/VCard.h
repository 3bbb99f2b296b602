#pragma once
// The name and note of a vCard (2.1, 3.0, 4.0).
#include <string>
#include <string_view>

namespace quillon::maildir {

class VCard {
public:
    explicit VCard(std::string_view text);

    [[nodiscard]] const std::string& fullName() const { return fullName_; }  // FN, else N
    [[nodiscard]] const std::string& note() const { return note_; }

private:
    std::string fullName_;
    std::string note_;
};

}  // namespace quillon::maildir
