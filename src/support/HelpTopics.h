#pragma once
// The main window's What's This topic numbers (given to the controls when
// the window is designed) and the lookup of a topic in the HTML help file.
// Topics are <section class="topic" id="t<number>"> elements; the file's
// map is the table with id "topic-map" (number, control name, title).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/Control.h"

namespace quillon {

class HelpTopics {
public:
    static constexpr int32_t kContents = 0;

    // The design-time topic of a main-window control; 0 when it has none.
    [[nodiscard]] static int32_t DesignTopic(const std::string& controlName);
    // Gives every control its design-time topic.
    static void AssignDesignTopics(const std::vector<ui::Control*>& controls);

    // The page for a topic: the file's head and the topic's section (the
    // whole file for the contents); nullopt when the file has no such topic.
    [[nodiscard]] static std::optional<std::string> TopicHtml(const std::string& fileHtml, int32_t topic);
    // The file's map: control name to topic number.
    [[nodiscard]] static std::map<std::string, int32_t> ReadTopicMap(const std::string& fileHtml);
    // The topic a link inside the help file points at ("#t1010"); nullopt otherwise.
    [[nodiscard]] static std::optional<int32_t> TopicOfLink(const std::string& href);
};

}  // namespace quillon
