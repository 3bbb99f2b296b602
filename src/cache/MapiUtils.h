#pragma once
// The message-property reader the loader uses for the sender's name: one
// object per loading run.
#include <cstdint>
#include <memory>
#include <string>

#include "store/MailStore.h"

namespace quillon {

class MapiUtils {
public:
    // The property `tag` of a message object as text. Throws AppError when
    // there is no object or the property cannot be read.
    [[nodiscard]] std::string HrGetOneProp(const std::shared_ptr<MapiObject>& object, uint32_t tag);
};

}  // namespace quillon
