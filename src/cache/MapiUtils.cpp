/*
 * Reads one message property as text, raising AppError 91 for a null object before it is used.
 */
#include "cache/MapiUtils.h"

namespace quillon {
namespace {
constexpr int32_t kObjectNotSet = 91;
}  // namespace

std::string MapiUtils::HrGetOneProp(const std::shared_ptr<MapiObject>& object, uint32_t tag) {
    if (!object) throw AppError(kObjectNotSet, "MapiUtils", "Object variable not set");
    return object->GetProp(tag);
}

}  // namespace quillon
