// Placeholder until the fast reader lands: subject line only.
#include <fstream>
#include "store/maildir/ItemSummary.h"
namespace quillon::maildir {
ItemSummary ParseSummary(const char* data, size_t size, int64_t mtime) {
    ItemSummary s; s.readable = true; s.receivedTime = DateFromUnix(mtime); s.lastModificationTime = s.receivedTime;
    std::string text(data, size);
    auto p = text.find("\nSubject: ");
    if (p != std::string::npos) { auto e = text.find('\n', p + 1); s.subject = text.substr(p + 10, e - p - 10); }
    return s;
}
ItemSummary ReadSummary(const std::string& path, int64_t mtime) {
    std::ifstream in(path, std::ios::binary); if (!in) return {};
    std::string d((std::istreambuf_iterator<char>(in)), {}); return ParseSummary(d.data(), d.size(), mtime);
}
std::string ReadBody(const std::string& path) { return {}; }
}
