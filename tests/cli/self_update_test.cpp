// --self-update as a user and a script see it: one exact line, and the exit
// status telling an installed or current program from a failure. Run as
// build/vantrel does (the development name, so nothing may be downloaded),
// and in-process with the installed name in a temporary folder.
#include "cli/console_run.h"
#include "cli/modes.h"
#include "net/runtime.h"
#include "services/options.h"
#include "services/services_fixture.h"
#include "support/mock_venue.h"
#include "support/release_signing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace console_run;
using release_test::elf;
using release_test::TestKey;

// Where the mock serves the release; the tests look for this path among the requests to tell
// whether a download was tried.
constexpr const char* kPath = "/dl/vantrel-terminal";

// Plays the update server with a TLS mock: the default server base is mapped to it, and each run
// is given the mock's certificate so that the program can verify the connection.
class SelfUpdateRun : public ConsoleRun {
 protected:
  void SetUp() override {
    ConsoleRun::SetUp();
    point({{std::string(kDefaultMakerBase), maker_.http_base()}});
  }
  RunResult self_update() { return run({"--self-update"}, {{"VANTREL_CA_FILE", maker_.cert_file()}}, 30s); }

  mock::MockVenue maker_{mock::Options{.tls = true}};
  TestKey key_;
};

TEST_F(SelfUpdateRun, TheLatestVersionIsSuccess) {
  maker_.on("GET", "/api/version", mock::Reply{.body = R"({"latest":"0.8.22","linux":{"url":"https://x","sig2":"ab"}})"});
  RunResult r = self_update();
  EXPECT_EQ(r.out, "version 0.8.22 | установлена последняя версия (0.8.22) | installed into None\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // One request means that the version was asked for and nothing else. It is asserted because the
  // next lines read the first entry.
  ASSERT_EQ(maker_.requests().size(), 1u);
  EXPECT_EQ(maker_.requests()[0].target, "/api/version");
  EXPECT_FALSE(maker_.requests()[0].has_header("User-Agent"));
}

// The offer is built with the fixture's key and the file is really served, so a download attempt
// would succeed and be recorded. The loop at the end shows that none was made.
TEST_F(SelfUpdateRun, AnOfferUnderTheDevelopmentNameIsAFailureWithoutADownload) {
  const std::string bytes = elf("0.9.0");
  maker_.on("GET", "/api/version",
            mock::Reply{.body = release_test::offer_reply(key_, "0.9.0", maker_.http_base() + kPath, bytes, true)});
  maker_.on("GET", kPath, mock::Reply{.body = bytes});
  RunResult r = self_update();
  EXPECT_EQ(r.out,
            "version 0.8.22 | не установлено: обновление ставится только в установленный Vantrel Terminal | "
            "installed into None\n");
  EXPECT_EQ(r.status, 1);
  for (const mock::Request& req : maker_.requests()) EXPECT_NE(req.path, kPath);
}

TEST_F(SelfUpdateRun, AnUnreachableServerIsAFailure) {
  // Replaces the mapping from SetUp with a loopback port where nobody listens, so the connect
  // itself fails.
  point({{std::string(kDefaultMakerBase), "https://127.0.0.1:" + std::to_string(loopback::closed_port())}});
  RunResult r = self_update();
  EXPECT_EQ(r.out, "version 0.8.22 | сервер обновлений недоступен | installed into None\n");
  EXPECT_EQ(r.status, 1);
}

// The body of the mode with the installed name: the release goes in, the
// line names it, and nothing restarts.
TEST(SelfUpdateBody, InstallsIntoTheInstalledProgram) {
  test_support::TempDir dir("vantrel-self-update");
  const std::filesystem::path program = dir.path() / "vantrel-terminal";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before its permissions change and before anything replaces it.
  std::ofstream(program, std::ios::binary) << elf("0.8.22");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  mock::MockVenue maker{mock::Options{.tls = true}};
  services_test::ScopedOptions options({maker.http_base()}, {&maker});
  const TestKey key;
  // Both must be set before the update body runs: the path makes the temporary file the program to
  // replace, and the public key is the one that matches the offer's signature.
  options.edit([&](ServicesOptions& s) {
    s.exe_path = program;
    s.release_key = key.public_hex();
  });
  Runtime rt(2);
  // The 5000 extra letters make the new file differ from the old one in size as well as in
  // version, so the byte comparison below cannot pass on a partly written file.
  const std::string bytes = elf("0.9.0 " + std::string(5000, 'r'));
  maker.on("GET", "/api/version",
           mock::Reply{.body = release_test::offer_reply(key, "0.9.0", maker.http_base() + kPath, bytes)});
  maker.on("GET", kPath, mock::Reply{.body = bytes});

  SelfUpdateOutcome out = self_update_body(rt);
  EXPECT_EQ(out.line,
            "version 0.8.22 | версия 0.9.0 установлена — перезапуск | installed into Some(\"" + program.string() + "\")");
  EXPECT_EQ(out.status, 0);
  std::ifstream in(program, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
  // The replaced program stays beside the new one under the ".old" name.
  EXPECT_TRUE(std::filesystem::exists(program.string() + ".old"));

  // The same release under a key this build does not hold: refused, status 1.
  options.edit([&](ServicesOptions& s) { s.release_key = TestKey::sha256_hex("another key"); });
  // The offer is still made with the first key while the options now hold another, so the key is
  // what stands in its way.
  maker.on("GET", "/api/version",
           mock::Reply{.body = release_test::offer_reply(key, "0.9.1", maker.http_base() + kPath, bytes)});
  SelfUpdateOutcome refused = self_update_body(rt);
  EXPECT_EQ(refused.status, 1);
  // Only the start and end of the line are checked; the reason between them is left open. "None"
  // shows that no path is reported when nothing was installed.
  EXPECT_THAT(refused.line, ::testing::StartsWith("version 0.8.22 | не установлено: "));
  EXPECT_THAT(refused.line, ::testing::EndsWith(" | installed into None"));
}

}  // namespace
