#pragma once
// The trail of procedure names and the error report built from it.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "base/AppError.h"
#include "ui/MessageBox.h"

namespace quillon {

class ErrorStack {
public:
    ErrorStack(ui::MessageBox& box, PendingError& err, std::string supportContact)
        : box_(box), err_(err), contact_(std::move(supportContact)), entries_(11) {}

    void PUSH(const std::string& name);
    void POP(int32_t count);
    void Clear() { depth_ = 0; }
    void DisplayStack();
    void Display(const std::string& trap);
    // A trap handler's report: the error becomes the pending one, is shown
    // under the handler's name, and the trail is cleared.
    void Trap(const std::exception& e, const std::string& handler);
    // Back to the state of a new trail.
    void Reset() {
        depth_ = 0;
        capacity_ = 10;
        entries_.assign(11, std::string());
    }

    [[nodiscard]] int32_t depth() const { return depth_; }
    [[nodiscard]] int32_t capacity() const { return capacity_; }
    [[nodiscard]] const std::string& top() const { return entries_[static_cast<size_t>(depth_)]; }
    [[nodiscard]] std::string StackText() const;
    [[nodiscard]] std::string ReportText(const std::string& trap) const;

private:
    ui::MessageBox& box_;
    PendingError& err_;
    std::string contact_;
    std::vector<std::string> entries_;  // 1-based: entries_[0] unused
    int32_t depth_ = 0;
    int32_t capacity_ = 10;
};

// Pushes a procedure's name on entry and pops what it pushed on a normal
// exit only: while an exception unwinds the names stay, so the report shows
// where the failure happened.
class ProcGuard {
public:
    ProcGuard(ErrorStack& s, const std::string& name) : s_(s), uncaught_(std::uncaught_exceptions()) { s_.PUSH(name); }
    ~ProcGuard() {
        if (std::uncaught_exceptions() == uncaught_ && held_ > 0) s_.POP(held_);
    }
    ProcGuard(const ProcGuard&) = delete;
    ProcGuard& operator=(const ProcGuard&) = delete;

    // A step label: "<Proc> - <step>".
    void step(const std::string& label) {
        s_.PUSH(label);
        ++held_;
    }
    void pop(int32_t n) {
        s_.POP(n);
        held_ = held_ > n ? held_ - n : 0;
    }
    // Form_Load and Load_Interface end with Clear instead of POP.
    void clearAll() {
        s_.Clear();
        held_ = 0;
    }
    void release() { held_ = 0; }
    // The trap handler of this procedure: reports e under `handler` (see
    // ErrorStack::Trap); what the handler switched off is restored after.
    void Trap(const std::exception& e, const std::string& handler) {
        s_.Trap(e, handler);
        held_ = 0;
    }

private:
    ErrorStack& s_;
    int uncaught_;
    int32_t held_ = 1;
};

}  // namespace quillon
