#pragma once
// A fresh folder under the system's temp folder, removed afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace quillon::testkit {

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string t = (std::filesystem::temp_directory_path() / "quillon-test-XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

}  // namespace quillon::testkit
