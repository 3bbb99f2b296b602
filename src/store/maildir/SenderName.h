#pragma once
// The name a user sees for the first address of a From: or Sender: header.
#include <string>
#include <string_view>

namespace quillon::maildir {

class SenderName {
public:
    // The decoded display name of the first mailbox (or the group's name),
    // else its address; empty when the header holds neither.
    [[nodiscard]] static std::string of(std::string_view headerValue);
};

}  // namespace quillon::maildir
