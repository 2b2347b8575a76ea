// The arrows of the house run one way, down the floors of the folder plan:
// app > ui, cli > scripts > accounts > spot, borvex > results > trade >
// keys, feed > venues > book > net > shell > platform. The book includes
// nothing from the floors above it, the venue streams nothing from the feed,
// the window or the program; and no folder includes one beside or above it.
// Inside trade/ the rooms stand the same way: sign < session < reads,
// orders < streams < connect (the files at trade/'s own level).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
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

// The floors of the house, top to bottom: a folder includes only folders on
// lower floors, never one beside it or above it. services/ has no floor of
// its own: it sits just above the highest folder it includes, and whoever
// includes it must stand higher still.
struct Floor {
  const char* folder;
  int level;
};
constexpr Floor kFloors[] = {
    {"app", 150},     {"ui", 140},    {"cli", 140},   {"scripts", 130},  {"accounts", 120}, {"spot", 110},
    {"borvex", 110},  {"results", 100}, {"trade", 90}, {"keys", 80},     {"feed", 80},      {"venues", 70},
    {"book", 60},     {"net", 50},    {"shell", 40},  {"platform", 30},
};
constexpr std::string_view kRoaming = "services";

struct Include {
  std::string file;      // under src/
  int line = 0;
  std::string from;      // the folder of the file
  std::string to;        // the folder it includes
  std::string included;  // the whole path it includes
};

std::vector<Include> folder_includes(const fs::path& src) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*["<](([a-z_]+)/[^">]+)[">])re");
  std::vector<Include> out;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(src)) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".inc")) continue;
    const std::string file = fs::relative(e.path(), src).generic_string();
    const std::string from = file.substr(0, file.find('/'));
    std::ifstream in(e.path());
    std::string line;
    std::smatch m;
    for (int n = 1; std::getline(in, line); ++n) {
      if (!std::regex_search(line, m, kInclude) || m[2] == from) continue;
      out.push_back(Include{file, n, from, m[2], m[1]});
    }
  }
  return out;
}

TEST(Layering, FoldersIncludeOnlyLowerFloors) {
  const char* source = std::getenv("VANTREL_SOURCE");
  ASSERT_TRUE(source && *source) << "VANTREL_SOURCE names the source tree (ctest sets it)";
  const fs::path src = fs::path(source) / "src";
  const std::vector<Include> includes = folder_includes(src);
  ASSERT_FALSE(includes.empty());

  std::map<std::string, int, std::less<>> level;
  for (const Floor& f : kFloors) level[f.folder] = f.level;
  int roaming = 0;
  for (const Include& i : includes)
    if (i.from == kRoaming && level.count(i.to)) roaming = std::max(roaming, level[i.to] + 5);
  level[std::string(kRoaming)] = roaming;

  // A folder under src/ that is not on the plan has no floor to check.
  for (const fs::directory_entry& e : fs::directory_iterator(src))
    if (e.is_directory()) EXPECT_TRUE(level.count(e.path().filename().string())) << e.path() << " has no floor";

  for (const Include& i : includes) {
    if (!level.count(i.from) || !level.count(i.to)) continue;  // a library's own folder (boost/, fmt/)
    EXPECT_LT(level[i.to], level[i.from]) << "src/" << i.file << ":" << i.line << " (" << i.from << ") includes "
                                           << i.included << ", which is not below it";
  }
}

// The rooms of trade/, bottom to top. A file of a room includes files of its
// own room and of lower ones; reads and orders stand side by side and never
// include each other. The files directly in trade/ (connect) are the top.
struct Room {
  const char* folder;  // under src/trade/; "" for the files of trade/ itself
  int level;
};
constexpr Room kTradeRooms[] = {
    {"sign", 10}, {"session", 20}, {"reads", 30}, {"orders", 30}, {"streams", 40}, {"", 50},
};

// The room of a path under src/trade/ ("session/direct/bybit_client.h" is in
// "session"); none for a name that is no room.
std::optional<int> trade_room_level(std::string_view path, std::string& room) {
  const std::size_t slash = path.find('/');
  room = slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
  for (const Room& r : kTradeRooms)
    if (room == r.folder) return r.level;
  return std::nullopt;
}

TEST(Layering, TradeRoomsIncludeOnlyLowerRooms) {
  const char* source = std::getenv("VANTREL_SOURCE");
  ASSERT_TRUE(source && *source) << "VANTREL_SOURCE names the source tree (ctest sets it)";
  const fs::path trade = fs::path(source) / "src" / "trade";
  ASSERT_TRUE(fs::is_directory(trade / "sign"));
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"trade/([^"]+)")re");
  int seen = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(trade)) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    const std::string file = fs::relative(e.path(), trade).generic_string();
    std::string from_room, to_room;
    const std::optional<int> from = trade_room_level(file, from_room);
    EXPECT_TRUE(from) << "src/trade/" << file << " stands in no room of trade/";
    if (!from) continue;
    std::ifstream in(e.path());
    std::string line;
    std::smatch m;
    for (int n = 1; std::getline(in, line); ++n) {
      if (!std::regex_search(line, m, kInclude)) continue;
      ++seen;
      const std::optional<int> to = trade_room_level(m[1].str(), to_room);
      ASSERT_TRUE(to) << "src/trade/" << file << ":" << n << " includes trade/" << m[1] << ", in no room";
      if (to_room == from_room) continue;
      EXPECT_LT(*to, *from) << "src/trade/" << file << ":" << n << " (" << (from_room.empty() ? "trade" : from_room)
                            << ") includes trade/" << m[1] << ", which is not in a lower room";
    }
  }
  EXPECT_GT(seen, 0);
}

}  // namespace
