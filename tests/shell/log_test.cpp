#include "shell/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using testing::MatchesRegex;

TEST(AppLog, KeepsTheLast200LinesAndAppendsToTheFile) {
  std::filesystem::path file = std::filesystem::path(testing::TempDir()) / "log_test_terminal.log";
  std::filesystem::remove(file);
  AppLog log(file);
  for (int i = 0; i < 250; ++i) log_line(log, "строка " + std::to_string(i));
  std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 200u);
  EXPECT_THAT(lines.front(), MatchesRegex(R"(\[[0-9]{2}:[0-9]{2}:[0-9]{2}\] строка 50)"));
  EXPECT_THAT(lines.back(), testing::EndsWith("] строка 249"));

  std::ifstream in(file);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) ++n;
  EXPECT_EQ(n, 250);  // the file keeps everything
}

// Venue texts reach the log inside error texts: a line feed in one would
// forge a line of its own, and a terminal showing the file would obey raw
// escape sequences. Every control byte reads as an escape instead.
TEST(AppLog, ControlCharactersAreEscapedSoAVenueCannotForgeALine) {
  struct Case {
    const char* name;
    std::string text;
    std::string logged;
  };
  const Case kCases[] = {
      {"forged line and colour", "HTTP 400: {\"msg\":\"bad\n[09:00:00] forged\x1b[31m red\x1b[0m\"}",
       R"(HTTP 400: {"msg":"bad\n[09:00:00] forged\x1b[31m red\x1b[0m"})"},
      {"carriage return, tab, DEL", "a\rb\tc\x7f", R"(a\rb\tc\x7f)"},
      {"NUL and other C0 bytes", std::string("x\0\x01\x1f", 4), R"(x\x00\x01\x1f)"},
      {"Cyrillic and other text unchanged", "ошибка биржи: «лимит» € 😀 \\n", "ошибка биржи: «лимит» € 😀 \\n"},
  };
  std::filesystem::path file = std::filesystem::path(testing::TempDir()) / "log_test_escapes.log";
  std::filesystem::remove(file);
  AppLog log(file);
  for (const Case& c : kCases) log_line(log, c.text);

  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> file_lines;
  for (std::string line; std::getline(in, line);) file_lines.push_back(line);
  ASSERT_EQ(file_lines.size(), std::size(kCases));  // one line each, nothing forged
  std::vector<std::string> lines = log.lines();
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].name);
    EXPECT_THAT(file_lines[i], MatchesRegex(R"(\[[0-9:]{8}\] .*)"));
    EXPECT_EQ(file_lines[i].substr(11), kCases[i].logged);
    EXPECT_EQ(lines[i], file_lines[i]);  // the screen shows what the file holds
  }
}

// A link planted at terminal.log is not followed (the line stays in memory
// only), and a log file someone else made becomes the owner's only.
TEST(AppLog, TheFileIsNeverALinkAndIsOwnerOnly) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(testing::TempDir()) / "log_test_link";
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::path outside = dir / "outside.txt";
  std::ofstream(outside) << "outside\n";
  fs::permissions(outside, fs::perms(0644));
  fs::create_symlink(outside, dir / "terminal.log");
  AppLog linked(dir / "terminal.log");
  log_line(linked, "secret line");
  EXPECT_EQ(linked.lines().size(), 1u);
  std::ifstream in(outside);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "outside\n");
  EXPECT_EQ(static_cast<int>(fs::status(outside).permissions()), 0644);

  fs::path file = dir / "own.log";
  std::ofstream(file) << "";
  fs::permissions(file, fs::perms(0644));
  AppLog own(file);
  log_line(own, "line");
  EXPECT_EQ(static_cast<int>(fs::status(file).permissions()), 0600);
  EXPECT_GT(fs::file_size(file), 0u);
}

TEST(AppLog, AFailedFileWriteIsIgnored) {
  AppLog log(std::filesystem::path("/nonexistent-dir/terminal.log"));
  log_line(log, "still in memory");
  ASSERT_EQ(log.lines().size(), 1u);
}

TEST(AppLog, ConcurrentWritersLoseNoLine) {
  std::filesystem::path file = std::filesystem::path(testing::TempDir()) / "log_test_threads.log";
  std::filesystem::remove(file);
  AppLog log(file);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 100; ++i) log_line(log, "t" + std::to_string(t));
    });
  for (auto& th : threads) th.join();
  std::ifstream in(file);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    EXPECT_THAT(line, MatchesRegex(R"(\[[0-9:]{8}\] t[0-3])"));  // never two lines interleaved
    ++n;
  }
  EXPECT_EQ(n, 400);
}

}  // namespace
