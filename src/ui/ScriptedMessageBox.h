#pragma once
// Message boxes without a screen: answers come from a queue, every box is
// recorded. A box with no queued answer is recorded as unanswered and
// raises Unanswered, which ends the scenario.
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/MessageBox.h"

namespace quillon::ui {

struct RecordedBox {
    std::string text;
    int style = 0;
    std::string title;
    int answer = 0;  // 0: unanswered
};

class ScriptedMessageBox : public MessageBox {
public:
    using Unanswered = ScriptedAbort;

    using MessageBox::Show;
    int Show(const std::string& text, int style, const std::string& title) override;

    void queue(int answer) { answers_.push_back(answer); }
    [[nodiscard]] const std::vector<RecordedBox>& boxes() const { return boxes_; }
    void clearRecord() { boxes_.clear(); }
    // OK-only boxes are answered OK when nothing is queued (tests that don't care).
    bool autoOk = false;
    // Called after each box is recorded (the driver prints it).
    std::function<void(const RecordedBox&)> onBox;

    // One line: MSG <icon> <buttons> "<text>" -> <answer>
    [[nodiscard]] static std::string Format(const RecordedBox& b);

private:
    std::deque<int> answers_;
    std::vector<RecordedBox> boxes_;
};

}  // namespace quillon::ui
