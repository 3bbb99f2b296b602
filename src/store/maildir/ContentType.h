#pragma once
// A Content-Type (or Content-Disposition) value: type and the parameters
// the reader needs.
#include <string>
#include <string_view>

namespace quillon::maildir {

class ContentType {
public:
    ContentType() = default;
    explicit ContentType(std::string_view value);

    [[nodiscard]] const std::string& type() const { return type_; }  // lower case, "text/plain"
    [[nodiscard]] bool is(std::string_view lowerType) const { return type_ == lowerType; }
    [[nodiscard]] bool isMultipart() const { return type_.rfind("multipart/", 0) == 0; }
    [[nodiscard]] bool isText() const { return type_.rfind("text/", 0) == 0; }
    [[nodiscard]] bool empty() const { return type_.empty(); }
    // A parameter's value, unquoted (RFC 2231 continuations joined); empty when
    // absent. An RFC 2231 value with a charset comes out as UTF-8; a plain value
    // as written (a boundary must match the body's bytes).
    [[nodiscard]] std::string param(std::string_view lowerName) const;

private:
    std::string type_;
    std::string value_;  // the whole value, for the parameters
};

}  // namespace quillon::maildir
