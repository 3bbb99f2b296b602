#pragma once
// The pending error of a failed operation: number, source and description.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace quillon {

// How far a failure reaches: the one item, its folder, its whole store; or
// nothing failed and the work was cancelled before it got there.
enum class ErrorScope { Item, Folder, Store, Cancelled };

class AppError : public std::runtime_error {
public:
    AppError(int32_t number, std::string source, std::string description, ErrorScope scope = ErrorScope::Item)
        : std::runtime_error(description), Number(number), Source(std::move(source)),
          Description(std::move(description)), Scope(scope) {}

    int32_t Number;
    std::string Source;
    std::string Description;
    ErrorScope Scope;
};

// Error numbers our own layers raise (kept in the range a user can report).
namespace ErrNo {
constexpr int32_t NotFound = -2147221233;    // object is gone
constexpr int32_t IoFailure = -2147467259;   // operation failed
constexpr int32_t BadName = -2147024809;     // name from outside rejected
constexpr int32_t OutOfRange = 9;            // subscript out of range
constexpr int32_t Incomplete = -2147467260;  // done in part; what could not be done stays as it was
constexpr int32_t OutOfMemory = 7;
constexpr int32_t Cancelled = 18;  // user interrupt: the work was stopped before it got there
}  // namespace ErrNo

// The window's pending-error object: set by a trap handler from the caught
// exception, read and cleared by the error report.
struct PendingError {
    int32_t Number = 0;
    std::string Source;
    std::string Description;

    void Set(const AppError& e) {
        Number = e.Number;
        Source = e.Source;
        Description = e.Description;
    }
    void Set(const std::exception& e, const char* source = "Quillon") {
        if (auto* a = dynamic_cast<const AppError*>(&e)) {
            Set(*a);
            return;
        }
        Number = ErrNo::IoFailure;
        Source = source;
        Description = e.what();
    }
    void Clear() {
        Number = 0;
        Source.clear();
        Description.clear();
    }
};

}  // namespace quillon
