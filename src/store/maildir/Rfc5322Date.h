#pragma once
// Dates of mail headers: RFC 5322, its obsolete forms and the broken ones
// real mail carries.
#include <cstdint>
#include <string_view>

namespace quillon::maildir {

class Rfc5322Date {
public:
    // True with the instant (UTC seconds, the header's zone applied) when a
    // sound date can be read; false for no date or an impossible one.
    [[nodiscard]] static bool parse(std::string_view text, int64_t& unixSeconds);
};

}  // namespace quillon::maildir
