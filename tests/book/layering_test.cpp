// The arrows of the house run one way: venues/streams → book and
// feed → venues/streams → book. The book includes nothing from the floors
// above it, and the venue streams nothing from the feed, the window or the
// program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// "file:line: #include ..." for every include under `dir` of a folder named
// in `banned`.
std::vector<std::string> upward_includes(const fs::path& dir, const std::regex& banned) {
  std::vector<std::string> found;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".inc")) continue;
    std::ifstream in(e.path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      if (std::regex_search(line, banned)) found.push_back(e.path().string() + ":" + std::to_string(n) + ": " + line);
    }
  }
  return found;
}

TEST(Layering, IncludesPointDown) {
  const char* source = std::getenv("VANTREL_SOURCE");
  ASSERT_TRUE(source && *source) << "VANTREL_SOURCE names the source tree (ctest sets it)";
  const fs::path src = fs::path(source) / "src";
  ASSERT_TRUE(fs::is_directory(src / "book"));
  struct Case {
    const char* folder;
    const char* banned;
  };
  const Case kCases[] = {
      {"book", R"re(^\s*#\s*include\s*["<](venues|feed|ui|app)/)re"},
      {"venues", R"re(^\s*#\s*include\s*["<](feed|ui|app)/)re"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.folder);
    std::vector<std::string> found = upward_includes(src / c.folder, std::regex(c.banned));
    EXPECT_TRUE(found.empty()) << found.size() << " includes point up, the first: " << found.front();
  }
}

}  // namespace
