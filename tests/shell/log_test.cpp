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
