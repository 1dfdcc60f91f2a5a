// Temporary folders, files and a settable clock for the setup's tests.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include "common/read_file.h"
#include "common/temp_folder.h"

namespace zprxtest {

using TempFolder = TemporaryFolder;

inline void writeFile(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// A steady clock the test moves by hand.
struct FakeClock {
  std::shared_ptr<std::atomic<std::int64_t>> now = std::make_shared<std::atomic<std::int64_t>>(0);
  void setSeconds(double s) { *now = static_cast<std::int64_t>(s * 1e9); }
  std::function<std::int64_t()> function() const {
    auto n = now;
    return [n] { return n->load(); };
  }
};

}  // namespace zprxtest
