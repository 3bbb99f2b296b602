/*
 * Offers the version numbers set by the build, singly and as dotted text, together with the legal
 * notice.
 */
#include "support/VersionInfo.h"

#ifndef QUILLON_VERSION_MAJOR
#error "the build defines the version (QUILLON_VERSION_MAJOR/MINOR/PATCH)"
#endif

namespace quillon {

int VersionInfo::Major() { return QUILLON_VERSION_MAJOR; }
int VersionInfo::Minor() { return QUILLON_VERSION_MINOR; }
int VersionInfo::Revision() { return QUILLON_VERSION_PATCH; }

std::string VersionInfo::VersionText() {
    // The parts are joined as plain decimals without padding, so 2, 0 and 10 give 2.0.10;
    // comparing such texts alphabetically does not order versions.
    return std::to_string(Major()) + "." + std::to_string(Minor()) + "." + std::to_string(Revision());
}

std::string VersionInfo::LegalNotice() {
    return "Copyright (C) 2024 the Quillon Project.\r\n"
           "Quillon is free software: you may use, copy, change and pass it on under the terms of its "
           "licence. It comes with no warranty of any kind; the makers are not liable for mail it removes "
           "at your request. Check the options before you press Clean.";
}

}  // namespace quillon
