// The self-update's installation: the release signature against published
// vectors and an independent signer, each fault of a download with its own
// message and an untouched folder, the swap that never leaves the folder
// without a program, and the download's fall-through to the maker's base.
#include "services/update_install.h"

#include "services/installed_exe.h"
#include "services_fixture.h"
#include "support/failing_writes.h"
#include "support/release_signing.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace services_test;
using release_test::elf;
using release_test::TestKey;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a missing program shows up as a failed
// comparison and not as an exception.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream closes at the end of its statement, so the bytes are on file before the
// mode changes. Replacing the permissions sets exactly `mode`, whatever the umask allowed at
// creation.
void write_program(const fs::path& p, const std::string& bytes, unsigned mode) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  fs::permissions(p, static_cast<fs::perms>(mode), fs::perm_options::replace);
}

// Every file of a folder: its bytes and permission bits.
std::map<std::string, std::pair<std::string, unsigned>> snapshot(const fs::path& dir) {
  // Keyed by file name, because a directory is listed in no fixed order. Comparing two snapshots
  // also catches a file too many, such as a forgotten download.
  std::map<std::string, std::pair<std::string, unsigned>> out;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    out[e.path().filename().string()] = {slurp(e.path()), fs_perms(e.path())};
  return out;
}

// Tells a hard link from a copy: two names of one file share the number, a copy gets its own. A
// missing file gives 0.
ino_t inode(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string unhex(std::string_view hex) { return decode_hex(hex, false).value_or(""); }

// ---- The signature -----------------------------------------------------------------

TEST(ReleaseSignature, PublishedVectorsAndAnIndependentSignerVerify) {
  // sodium_init returns 0 the first time and 1 when the library is already set up; only a negative
  // value is a failure.
  ASSERT_GE(sodium_init(), 0);
  // RFC 8032, section 7.1, TEST 1 to 3: public key, message, signature.
  struct Vector {
    const char* pk;
    const char* msg;
    const char* sig;
  };
  const Vector vectors[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
  };
  // The two calls report success differently: the point check returns 1, the verification 0. Both
  // read fixed lengths through the raw pointers, so pk must hold 32 bytes and sig 64.
  auto verifies = [](const std::string& pk, const std::string& msg, const std::string& sig) {
    return crypto_core_ed25519_is_valid_point(reinterpret_cast<const unsigned char*>(pk.data())) == 1 &&
           crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.data()),
                                       reinterpret_cast<const unsigned char*>(msg.data()), msg.size(),
                                       reinterpret_cast<const unsigned char*>(pk.data())) == 0;
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.pk);
    const std::string pk = unhex(v.pk), msg = unhex(v.msg), sig = unhex(v.sig);
    EXPECT_TRUE(verifies(pk, msg, sig));
    std::string bad = sig;
    // One flipped bit is enough to break a signature; the length stays 64 bytes, so the refusal
    // comes from the verification itself.
    bad[10] = static_cast<char>(bad[10] ^ 0x01);
    EXPECT_FALSE(verifies(pk, msg, bad));
    // The first vector signs an empty message, which has no byte to change.
    if (!msg.empty()) {
      std::string other = msg;
      other[0] = static_cast<char>(other[0] ^ 0x80);
      EXPECT_FALSE(verifies(pk, other, sig));
    }
  }

  // A release text signed once with `openssl pkeyutl -sign -rawin` (its own
  // Ed25519), the file being these bytes under 0.9.0 for linux.
  const std::string bytes = elf(" openssl-signed stand-in\n");
  // The digest and signature are constants made outside this program, so they hold only for
  // exactly these bytes, this version and this platform. A change to elf() or to its text needs a
  // new signature.
  const UpdateInfo offer{
      "0.9.0", "https://x/vantrel-terminal", "",
      "e64b8987e377ce4d20d8e6b77439bd89ec4c054443b33a4a7fb2d11a664956a4",
      "e3cbf25d5062e1ad656a668cc00c0e3050a060446333aa85d579d294b792977fa38ca31dae4c9cd6f62a05821cd23f3ccc38301b1bb4e0879419ca790a754705",
      false};
  const char* openssl_key = "9c82b0b2764ac5c91f1cce274b48a73d27a79831c1b0a8ea5ffbcc4bb20fa4f9";
  // Checked first, so that changed test bytes are reported as such and not as a signature that
  // fails.
  ASSERT_EQ(TestKey::sha256_hex(bytes), offer.sha256);
  Result<> ok = verify_update(bytes, offer, openssl_key);
  EXPECT_TRUE(ok.ok()) << ok.error();
  UpdateInfo off = offer;
  // Swaps the last hex digit for another valid one, here 5 for 4. The text keeps its 128 hex
  // characters and so passes the check of its form; only the verification can refuse it.
  off.sig2[127] = off.sig2[127] == '5' ? '4' : '5';
  Result<> bad = verify_update(bytes, off, openssl_key);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "подпись обновления не совпала — файл не установлен");
}

TEST(VerifyUpdate, EachFaultHasItsMessageInTheOrderOfTheChecks) {
  const TestKey key;
  const std::string bytes = elf("release 0.9.0");
  const UpdateInfo good{"0.9.0", "https://x", "", TestKey::sha256_hex(bytes), key.sign_release(bytes, "0.9.0"), false};
  std::string upper = good.sha256;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The blank replaces a character, so the length stays 128 and a check of the length alone would
  // let it through.
  std::string blank_sig = good.sig2;
  blank_sig[40] = ' ';
  // It has 64 proper hex characters, so neither the length nor the alphabet gives it away; the
  // check for a usable curve point has to refuse it.
  const std::string identity = "01" + std::string(62, '0');  // a small-order point: no key

  const char* damaged = "файл обновления повреждён (контрольная сумма не совпала)";
  const char* no_key = "нет ключа выпуска";
  const char* no_sig = "нет подписи выпуска";
  const char* mismatch = "подпись обновления не совпала — файл не установлен";
  struct Case {
    const char* name;
    std::string bytes;
    UpdateInfo offer;
    std::string key;
    const char* error;  // nullptr: verifies
  };
  // Edits a copy of the good offer, so each case departs from a release that verifies only by what
  // its lambda changes.
  auto with = [&](auto edit) {
    UpdateInfo o = good;
    edit(o);
    return o;
  };
  // The digest is compared first, as the case with both a wrong file and an empty key shows. The
  // key starting with 0x drops two characters to stay at 64, so its "x" is the fault and not its
  // length. The signatures for another version or for windows are genuine, but the signed text
  // names both, so they do not carry over to this offer.
  const std::vector<Case> cases = {
      {"as released", bytes, good, key.public_hex(), nullptr},
      {"the digest in upper case", bytes, with([&](UpdateInfo& o) { o.sha256 = upper; }), key.public_hex(), nullptr},
      {"a flipped byte", elf("release 0.9.1"), good, key.public_hex(), damaged},
      {"no digest", bytes, with([](UpdateInfo& o) { o.sha256.clear(); }), key.public_hex(), damaged},
      {"a digest with one more character", bytes, with([](UpdateInfo& o) { o.sha256 += "0"; }), key.public_hex(), damaged},
      {"damage comes before a missing key", elf("x"), good, "", damaged},
      {"an empty key", bytes, good, "", no_key},
      {"63 hex characters", bytes, good, key.public_hex().substr(1), no_key},
      {"a key with 0x", bytes, good, "0x" + key.public_hex().substr(2), no_key},
      {"a key that is no point", bytes, good, identity, no_key},
      {"sig2 of 127", bytes, with([](UpdateInfo& o) { o.sig2.pop_back(); }), key.public_hex(), no_sig},
      {"sig2 of 129", bytes, with([](UpdateInfo& o) { o.sig2 += "0"; }), key.public_hex(), no_sig},
      {"sig2 with a blank", bytes, with([&](UpdateInfo& o) { o.sig2 = blank_sig; }), key.public_hex(), no_sig},
      {"signed for another version", bytes, with([&](UpdateInfo& o) { o.sig2 = key.sign_release(bytes, "0.9.1"); }),
       key.public_hex(), mismatch},
      {"signed for windows", bytes, with([&](UpdateInfo& o) { o.sig2 = key.sign_release(bytes, "0.9.0", "windows"); }),
       key.public_hex(), mismatch},
      {"signed over the offer's upper-case digest", bytes,
       with([&](UpdateInfo& o) {
         // The upper-case digest alone is accepted, as the second case shows. The signature still
         // fails because the signed text is rebuilt with the digest in lower case, and this one
         // was made over the upper-case spelling.
         o.sha256 = upper;
         o.sig2 = key.sign_text(release_signed_text("linux", "0.9.0", upper));
       }),
       key.public_hex(), mismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<> r = verify_update(c.bytes, c.offer, c.key);
    if (!c.error) {
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
  }
  // A valid key that did not sign it.
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> other_pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> other_sk{};
  // The pair is freshly generated, so its public half is a proper curve point. It passes the key
  // check, and the refusal must name the signature instead of a missing key.
  crypto_sign_keypair(other_pk.data(), other_sk.data());
  const std::string other = to_hex(std::string_view(reinterpret_cast<const char*>(other_pk.data()), other_pk.size()));
  Result<> r = verify_update(bytes, good, other);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), mismatch);
}

TEST(UpdateCandidates, TheUrlThenEachBaseWithItsPath) {
  struct Case {
    const char* url;
    const char* path;
    std::vector<std::string> candidates;  // with bases A and B
  };
  const std::vector<std::string> bases = {"https://a", "https://b:8443"};
  // The offered url comes first, then the bases in their order, each followed by the url's path
  // and query as written. An empty path adds nothing, so the bare base results, and a double slash
  // is not collapsed.
  const std::vector<Case> cases = {
      {"https://cdn/dl/vantrel-terminal?v=9", "/dl/vantrel-terminal?v=9",
       {"https://cdn/dl/vantrel-terminal?v=9", "https://a/dl/vantrel-terminal?v=9", "https://b:8443/dl/vantrel-terminal?v=9"}},
      {"https://cdn/", "/", {"https://cdn/", "https://a/", "https://b:8443/"}},
      {"https://cdn", "", {"https://cdn", "https://a", "https://b:8443"}},
      // The url on a base itself is tried once.
      {"https://a/x", "/x", {"https://a/x", "https://b:8443/x"}},
      {"https://cdn//x", "//x", {"https://cdn//x", "https://a//x", "https://b:8443//x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(update_url_path(c.url), c.path);
    EXPECT_EQ(update_candidates(c.url, bases), c.candidates);
  }
  // Four lines without a newline at the end. Signer and verifier must build the same bytes, so a
  // changed separator or order would invalidate existing signatures.
  EXPECT_EQ(release_signed_text("linux", "0.9.0", "ab"), "vantrel-release\nlinux\n0.9.0\nab");
}

// ---- The swap ----------------------------------------------------------------------

class InstallFolder : public ::testing::Test {
 protected:
  // An empty temporary path would make program_ a relative name and put the file into the working
  // directory, so the set-up stops first. Mode 0751 is an unusual one, which lets the tests see
  // that the swap carries the program's own mode over.
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    write_program(program_, old_bytes_, 0751);
  }
  test_support::TempDir dir_{"vantrel-install"};
  // Built from dir_, which therefore has to be declared above it.
  fs::path program_ = dir_.path() / "vantrel-terminal";
  const std::string old_bytes_ = elf("release 0.8.22");
  const std::string new_bytes_ = elf("release 0.9.0, a little longer");
};

TEST_F(InstallFolder, SwapsTheProgramAndKeepsTheRunningOneAsOld) {
  // Leftovers of earlier runs lie under both side names, with other bytes and modes. The swap must
  // replace them: neither the old roll-back nor the torn download's 0600 may show in the result.
  write_program(old_exe_path(program_), elf("an older roll-back"), 0700);
  write_program(new_exe_path(program_), "a torn download of an earlier try", 0600);
  // Taken before the swap, since afterwards the program's name belongs to a different file.
  const ino_t running = inode(program_);
  Result<fs::path> r = install_update_file(program_, new_bytes_);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, program_);
  // The complete listing also proves that no .new file is left, because the rename moved it onto
  // the program's name.
  EXPECT_EQ(snapshot(dir_.path()),
            (std::map<std::string, std::pair<std::string, unsigned>>{
                {"vantrel-terminal", {new_bytes_, 0751u}}, {"vantrel-terminal.old", {old_bytes_, 0751u}}}));
  EXPECT_EQ(inode(old_exe_path(program_)), running);  // the running file itself, not a copy

  remove_old_exe();  // not the installed program of this process: nothing happens
  EXPECT_TRUE(fs::exists(old_exe_path(program_)));
  ScopedOptions o({}, {});
  // The clean-up finds the .old file through the installed path in the options, so it acts on this
  // folder only once exe_path names its program.
  o.edit([&](ServicesOptions& s) { s.exe_path = program_; });
  remove_old_exe();
  EXPECT_FALSE(fs::exists(old_exe_path(program_)));
  remove_old_exe();  // nothing left: still fine
}

TEST_F(InstallFolder, EveryFailureLeavesAWholeProgramUnderItsName) {
  const auto before = snapshot(dir_.path());
  auto refuse = [](int err) {
    return [err](const char*, const char*) {
      errno = err;
      return -1;
    };
  };
  struct Case {
    const char* name;
    std::string bytes;
    InstallFileSteps steps;
    bool failing_writes;
    const char* error;
    std::map<std::string, std::pair<std::string, unsigned>> after;  // empty: as before
  };
  // The first three are refused for their leading bytes, before anything is written. "EL" is a
  // separate literal because E is a hex digit and would otherwise be read as part of the \x7F
  // escape. In the rename case the link has already made .old and the download is complete, so
  // three files remain, yet the program's name still holds the old bytes.
  const std::vector<Case> cases = {
      {"one byte", "\x7F", {}, false, "в обновлении нет программы", {}},
      {"a Windows program", "MZ\x90\x00 rest of it", {}, false, "в обновлении нет программы", {}},
      {"three bytes of the magic", "\x7F" "EL", {}, false, "в обновлении нет программы", {}},
      {"the disk refuses the write", new_bytes_, {}, true, "не удалось записать обновление: File too large", {}},
      {"the rename fails after the link", new_bytes_, {.link = {}, .rename = refuse(EXDEV)}, false,
       "не удалось заменить программу: Invalid cross-device link",
       {{"vantrel-terminal", {old_bytes_, 0751u}},
        {"vantrel-terminal.old", {old_bytes_, 0751u}},
        {"vantrel-terminal.new", {new_bytes_, 0751u}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A placeholder value, because the real result is assigned inside the block below and read
    // after it.
    Result<fs::path> r = Error{""};
    {
      // Lives only as long as this block, so that writing works again before the results are
      // compared and the folder is tidied.
      std::optional<test_support::FailingWrites> failing;
      if (c.failing_writes) failing.emplace();
      r = install_update_file(program_, c.bytes, c.steps);
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    // An empty map in the table stands for the state before the loop, not for an empty folder.
    EXPECT_EQ(snapshot(dir_.path()), c.after.empty() ? before : c.after);
    std::error_code ec;
    // Removes what the rename case leaves behind, so that each case starts from the same folder.
    // The error code swallows the usual case of a file that is not there.
    fs::remove(new_exe_path(program_), ec);
    fs::remove(old_exe_path(program_), ec);
  }
}

TEST_F(InstallFolder, AFileSystemWithoutLinksGetsACopy) {
  const ino_t running = inode(program_);
  InstallFileSteps steps;
  // EPERM is what Linux reports when a file system has no hard links. The rename step stays unset,
  // so the real one runs.
  steps.link = [](const char*, const char*) {
    errno = EPERM;
    return -1;
  };
  Result<fs::path> r = install_update_file(program_, new_bytes_, steps);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(slurp(program_), new_bytes_);
  EXPECT_EQ(slurp(old_exe_path(program_)), old_bytes_);
  // A different inode shows that the bytes were copied, where the linked swap keeps the running
  // file itself.
  EXPECT_NE(inode(old_exe_path(program_)), running);
  EXPECT_FALSE(fs::exists(new_exe_path(program_)));
}

// ---- The download ------------------------------------------------------------------

class UpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    write_program(program_, old_bytes_, 0755);
    // Only these three fields change; the mock's base and CA file set by ScopedOptions remain. The
    // stall limit of one second is what the 3000 ms pauses in the replies below have to exceed.
    options_.edit([&](ServicesOptions& s) {
      s.exe_path = program_;
      s.release_key = key_.public_hex();
      s.download_stall_timeout = 1000ms;
    });
  }

  // A state holding the offer of `bytes` at the mirror under 0.9.0.
  std::shared_ptr<UpdateState> offering(const std::string& bytes, std::string url = "") {
    auto state = std::make_shared<UpdateState>();
    // Digest and signature are made from `bytes`, whatever the venue serves later, so a test can
    // hold the offer fixed and tamper with the download.
    state->offer = UpdateInfo{"0.9.0", url.empty() ? mirror_url() : url, "fixes", TestKey::sha256_hex(bytes),
                              key_.sign_release(bytes, "0.9.0"), false};
    return state;
  }
  // Both venues use the same path, because the fall-back address is the maker's base followed by
  // the path of the offered url.
  std::string mirror_url() const { return mirror_.http_base() + kPath; }
  std::string maker_url() const { return maker_.http_base() + kPath; }
  void install(const std::shared_ptr<UpdateState>& state) { block_on(rt_, download_and_install_update(state)); }
  // The status the state showed while `venue` was being asked.
  mock::Handler serve(std::shared_ptr<UpdateState> state, std::vector<std::string>& seen, mock::Reply reply) {
    // The handler runs while install() is still waiting, hence the lock; the installer must not
    // hold this mutex during a request, or both would wait for each other. `seen` is captured by
    // reference and has to outlive the requests to the venue.
    return [state, &seen, reply](const mock::Request&) {
      std::lock_guard lock(state->mu);
      seen.push_back(state->status);
      return reply;
    };
  }

  static constexpr const char* kPath = "/dl/vantrel-terminal";
  mock::MockVenue maker_{tls()};
  mock::MockVenue mirror_{tls()};
  // Both certificates are trusted, but only the maker is a base: the mirror is reached solely
  // through the url of an offer.
  ScopedOptions options_{{maker_.http_base()}, {&maker_, &mirror_}};
  test_support::TempDir dir_{"vantrel-update"};
  fs::path program_ = dir_.path() / "vantrel-terminal";
  const std::string old_bytes_ = elf("release 0.8.22");
  const std::string new_bytes_ = elf(std::string(3000, 'n'));
  const TestKey key_;
  Runtime rt_{2};
};

TEST_F(UpdateInstall, InstallsASignedReleaseAndHandsOverTheRestart) {
  auto state = offering(new_bytes_);
  std::vector<std::string> seen;
  mirror_.on("GET", kPath, serve(state, seen, mock::Reply{.body = new_bytes_, .content_type = "application/octet-stream"}));
  install(state);
  {
    std::lock_guard lock(state->mu);
    EXPECT_EQ(state->status, "версия 0.9.0 установлена — перезапуск");
    // The installation ends by recording the path to start; the restart is left to whoever reads
    // it, which is why the test process carries on.
    EXPECT_EQ(state->restart_path, program_);
    EXPECT_FALSE(state->installing);
    EXPECT_FALSE(state->failure_notice);
    // The bar can reach 1 because this reply announces its length.
    EXPECT_FLOAT_EQ(state->progress, 1.0f);
  }
  // A single entry means that one address was tried: after a success the maker's base is not
  // asked.
  EXPECT_EQ(seen, std::vector<std::string>{"загружаю " + mirror_url()});
  EXPECT_EQ(snapshot(dir_.path()), (std::map<std::string, std::pair<std::string, unsigned>>{
                                       {"vantrel-terminal", {new_bytes_, 0755u}},
                                       {"vantrel-terminal.old", {old_bytes_, 0755u}}}));
  ASSERT_EQ(mirror_.requests().size(), 1u);
  EXPECT_FALSE(mirror_.requests()[0].has_header("User-Agent"));
  EXPECT_TRUE(maker_.requests().empty());
}

TEST_F(UpdateInstall, TamperedReleasesChangeNothing) {
  const auto before = snapshot(dir_.path());
  struct Case {
    const char* name;
    std::string served;                 // what the mirror sends
    std::function<void(UpdateInfo&)> edit;  // of the offer of new_bytes_
    std::string key;                    // "-": the test key
    const char* status;
  };
  const std::string one_byte = "\x7F";
  const std::string windows = "MZ" + std::string(100, 'w');
  // The flipped byte keeps the length of the real file (2999 n's and one N for 3000 n's), so only
  // the digest tells them apart. Each status is the fixed prefix followed by the message of the
  // step that refused.
  const std::vector<Case> cases = {
      {"a flipped byte", elf(std::string(2999, 'n') + "N"), {}, "-",
       "не установлено: файл обновления повреждён (контрольная сумма не совпала)"},
      {"signed for another version", new_bytes_, [&](UpdateInfo& o) { o.sig2 = key_.sign_release(new_bytes_, "0.9.1"); },
       "-", "не установлено: подпись обновления не совпала — файл не установлен"},
      {"sig2 of 127", new_bytes_, [](UpdateInfo& o) { o.sig2.pop_back(); }, "-", "не установлено: нет подписи выпуска"},
      {"sig2 of 129", new_bytes_, [](UpdateInfo& o) { o.sig2 += "a"; }, "-", "не установлено: нет подписи выпуска"},
      {"sig2 with a blank", new_bytes_, [](UpdateInfo& o) { o.sig2[0] = ' '; }, "-",
       "не установлено: нет подписи выпуска"},
      {"no release key in this build", new_bytes_, {}, "", "не установлено: нет ключа выпуска"},
      {"a bad key", new_bytes_, {}, std::string(64, 'g'), "не установлено: нет ключа выпуска"},
      {"one signed byte", one_byte,
       [&](UpdateInfo& o) {
         // Digest and signature are made anew for the served byte, so both checks pass and the
         // refusal has to come from the check for a program.
         o.sha256 = TestKey::sha256_hex(one_byte);
         o.sig2 = key_.sign_release(one_byte, "0.9.0");
       },
       "-", "не установлено: в обновлении нет программы"},
      {"a signed Windows program", windows,
       [&](UpdateInfo& o) {
         o.sha256 = TestKey::sha256_hex(windows);
         o.sig2 = key_.sign_release(windows, "0.9.0");
       },
       "-", "не установлено: в обновлении нет программы"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // "-" is needed as a mark because the empty key is a case of its own. Setting the key on each
    // pass keeps a bad one from reaching the next case.
    options_.edit([&](ServicesOptions& s) { s.release_key = c.key == "-" ? key_.public_hex() : c.key; });
    auto state = offering(new_bytes_);
    if (c.edit) c.edit(*state->offer);
    mirror_.on("GET", kPath, mock::Reply{.body = c.served});
    install(state);
    std::lock_guard lock(state->mu);
    EXPECT_EQ(state->status, c.status);
    EXPECT_TRUE(state->failure_notice);
    EXPECT_FALSE(state->installing);
    EXPECT_FALSE(state->restart_path);
    // The unchanged listing rules out a stray .new or .old as well as a changed program.
    EXPECT_EQ(snapshot(dir_.path()), before);
  }
}

TEST_F(UpdateInstall, AFailedFirstAddressFallsThroughToTheMakersBase) {
  const std::string half = new_bytes_.substr(0, 1000), rest = new_bytes_.substr(1000);
  struct Case {
    const char* name;
    mock::Reply mirror;
    const char* failure;  // the first candidate's failure text
  };
  // The first reply sends 1000 bytes and then pauses for 3000 ms, three times the stall limit; the
  // message speaks of a minute whatever the option says. The second sends 1000 bytes but announces
  // 2000 more, so the transfer ends early.
  const std::vector<Case> cases = {
      {"silent for longer than the stall limit", {.pieces = {{0, half}, {3000, rest}}}, "загрузка остановилась на минуту"},
      {"shorter than announced", {.pieces = {{0, half}}, .short_by = 2000}, "transfer closed with 2000 bytes remaining"},
      {"a 404 page", {.status = 404, .body = "<html>", .content_type = "text/html"}, "HTTP 404 Not Found"},
      {"a redirect is not followed", {.status = 301, .headers = {{"Location", "https://elsewhere.invalid/x"}}},
       "HTTP 301 Moved Permanently"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = offering(new_bytes_);
    std::vector<std::string> seen;
    mirror_.on("GET", kPath, serve(state, seen, c.mirror));
    maker_.on("GET", kPath, serve(state, seen, mock::Reply{.body = new_bytes_}));
    install(state);
    {
      std::lock_guard lock(state->mu);
      EXPECT_EQ(state->status, "версия 0.9.0 установлена — перезапуск");
      EXPECT_EQ(state->restart_path, program_);
    }
    // Both handlers write to one list, so it proves the order as well as the count: the mirror
    // once, then the maker once.
    EXPECT_EQ(seen, (std::vector<std::string>{"загружаю " + mirror_url(), "загружаю " + maker_url()}));
    EXPECT_EQ(slurp(program_), new_bytes_);
    // Puts the old program back; otherwise the next case would find the new bytes already there
    // and pass without installing anything.
    write_program(program_, old_bytes_, 0755);
  }
  // Both fail: the last failure names the installation's end; a closed port
  // and a stalled base.
  auto state = offering(new_bytes_, "https://127.0.0.1:" + std::to_string(loopback::closed_port()) + kPath);
  // Without a length the missing rest cannot be noticed from the size, so the stall limit must end
  // the transfer. The status then shows this last failure and not the refused connection before
  // it.
  maker_.on("GET", kPath, mock::Reply{.pieces = {{0, half}, {3000, rest}}, .no_length = true});
  install(state);
  std::lock_guard lock(state->mu);
  EXPECT_EQ(state->status, "не установлено: загрузка: загрузка остановилась на минуту");
  EXPECT_TRUE(state->failure_notice);
  EXPECT_EQ(slurp(program_), old_bytes_);
  // A broken download leaves nothing under the .new name. The whole folder is not compared here,
  // because the successful passes above have left an .old file.
  EXPECT_FALSE(fs::exists(new_exe_path(program_)));
}

TEST_F(UpdateInstall, AnUnboundedDownloadIsCutAtTheCap) {
  // The release is more than 3000 bytes long, so it exceeds this cap under any of the replies
  // below.
  options_.edit([](ServicesOptions& s) { s.download_max_bytes = 2048; });
  const auto before = snapshot(dir_.path());
  struct Case {
    const char* name;
    mock::Reply reply;
  };
  // The second reply stays under the cap with its first 1500 bytes and crosses 2048 with the next
  // piece. As it announces no length, only counting the received bytes can stop it.
  const std::vector<Case> cases = {
      {"announced above the cap", {.body = new_bytes_}},
      {"growing past it without a length", {.pieces = {{0, new_bytes_.substr(0, 1500)}, {20, new_bytes_.substr(1500)}},
                                            .no_length = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = offering(new_bytes_);
    mirror_.on("GET", kPath, c.reply);
    // The maker answers like the mirror, because a failed first address falls through to it and a
    // good reply there would install the release.
    maker_.on("GET", kPath, c.reply);
    install(state);
    std::lock_guard lock(state->mu);
    EXPECT_EQ(state->status, "не установлено: загрузка: файл обновления больше предела (2048 байт)");
    EXPECT_EQ(snapshot(dir_.path()), before);
  }
}

TEST_F(UpdateInstall, AReplyWithoutALengthLeavesTheBarAtZero) {
  auto state = offering(new_bytes_);
  mirror_.on("GET", kPath,
             mock::Reply{.pieces = {{0, new_bytes_.substr(0, 100)}, {50, new_bytes_.substr(100)}}, .no_length = true});
  install(state);
  std::lock_guard lock(state->mu);
  EXPECT_EQ(state->status, "версия 0.9.0 установлена — перезапуск");
  // Without an announced length there is no total to divide by, so the fraction is never set, even
  // though the installation succeeds.
  EXPECT_EQ(state->progress, 0.0f);
}

TEST_F(UpdateInstall, PlainHttpIsRefusedBeforeAnyConnection) {
  mock::MockVenue plain;
  // With no bases left the offered url is the only candidate, so a status can come from nothing
  // else.
  options_.edit([](ServicesOptions& s) { s.bases.clear(); });
  const std::string https_path = "https://127.0.0.1:" + std::to_string(plain.port()) + kPath;
  struct Case {
    const char* name;
    std::string url;
    const char* status;
  };
  const std::vector<Case> cases = {
      {"http", plain.http_base() + kPath, "не установлено: адрес обновления не https"},
      {"upper-case HTTPS", "HTTPS://127.0.0.1:" + std::to_string(plain.port()) + kPath,
       "не установлено: адрес обновления не https"},
      {"a leading blank", " " + https_path, "не установлено: адрес обновления не https"},
      {"an https address endpoints.json turns into http", "https://dl.vantrel.invalid" + std::string(kPath),
       "не установлено: загрузка: адрес обновления не https"},
  };
  loopback::point({{"https://dl.vantrel.invalid", plain.http_base()}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = offering(new_bytes_, c.url);
    install(state);
    std::lock_guard lock(state->mu);
    EXPECT_EQ(state->status, c.status);
  }
  // A maker base that is plain http is not dialled either.
  options_.edit([&](ServicesOptions& s) { s.bases = {plain.http_base()}; });
  auto state = offering(new_bytes_, "https://dl.vantrel.invalid" + std::string(kPath));
  install(state);
  EXPECT_EQ(state->status, "не установлено: загрузка: адрес обновления не https");
  // Waits a little for a late connection before the count is read. The mock serves the whole test,
  // so the zero covers the cases of the loop too.
  EXPECT_FALSE(plain.wait_for_accepts(1, 200ms));
  EXPECT_EQ(plain.accepts(), 0u);
}

TEST_F(UpdateInstall, AnotherProgramNameIsRefusedBeforeAnyDownload) {
  const fs::path dev = dir_.path() / "vantrel";
  write_program(dev, old_bytes_, 0755);
  options_.edit([&](ServicesOptions& s) { s.exe_path = dev; });
  // The offer is correctly signed and the mirror would serve it, so the program's file name is the
  // only reason left for the refusal.
  auto state = offering(new_bytes_);
  mirror_.on("GET", kPath, mock::Reply{.body = new_bytes_});
  install(state);
  {
    std::lock_guard lock(state->mu);
    EXPECT_EQ(state->status, "не установлено: обновление ставится только в установленный Vantrel Terminal");
    EXPECT_TRUE(state->failure_notice);
  }
  // Counts connections and not requests: the refusal comes before the mirror is even dialled.
  EXPECT_EQ(mirror_.accepts(), 0u);
  EXPECT_EQ(slurp(dev), old_bytes_);
  EXPECT_FALSE(fs::exists(new_exe_path(dev)));

  // No offer: nothing happens, and a flag raised by the starter comes down.
  auto empty = std::make_shared<UpdateState>();
  empty->installing = true;
  install(empty);
  // The flag must come down on this early return too, or the state would look busy for good.
  EXPECT_FALSE(empty->installing);
  EXPECT_TRUE(empty->status.empty());
}

}  // namespace
