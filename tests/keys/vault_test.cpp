/*
 * Drives the encrypted secret store through its public calls and compares the returned errors, the
 * state (none, locked, unlocked) and the bytes of the vault file. The first test uses the free
 * functions, which share one vault at vault_path(); the others build KeyVault objects directly,
 * mostly with cheap key-derivation costs. A second object on the same file stands for a restart:
 * it begins locked and knows only what reached the disk. A password has to be set before the first
 * secret, and an existing file has to be unlocked before it takes changes.
 */
#include "keys/vault.h"

#include "keys_files.h"
#include "shell/json_writer.h"
#include "support/failing_writes.h"
#include "support/temp_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

using namespace keys_test;
using testing::HasSubstr;
using testing::MatchesRegex;

namespace {

// MatchesRegex has to match the whole text, so an extra field, a space or another key order fails.
// The lengths fix the sizes: 32 base64 characters without padding are 24 nonce bytes, and 22
// characters plus "==" are 16 salt bytes.
const char* const kFileShape =
    R"(\{"data":"[A-Za-z0-9+/]+=*","kdf":"argon2id","m":65536,"nonce":"[A-Za-z0-9+/]{32}","p":1,)"
    R"("salt":"[A-Za-z0-9+/]{22}==","t":3,"v":1\})";

// Reads the file anew on every call, so two calls around a write see different contents. Text that
// is not a JSON object throws, which fails the calling test.
json::object file_object(const fs::path& p) { return json::parse(slurp(p)).as_object(); }

TEST(KeyVault, SecretsOutliveTheProcessThatStoredThem) {
  std::optional<fs::path> path = vault_path();
  ASSERT_TRUE(path);
  // A vault left at this path by an earlier run would make the child's set_master_password fail,
  // because a password can be set only where no vault exists.
  ASSERT_TRUE(delete_vault().ok());

  // A child process sets the password and stores three secrets with the
  // default costs, then ends; this process has never opened the vault.
  std::fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child uses no test assertions, since their failures would stay in its own copy of the
    // process. The && chain stops at the first failed call and the exit code carries the outcome
    // to the parent.
    bool ok = set_master_password(kTenCyrillic).ok() && vault_set("connection-1-api-key-v2", "K1").ok() &&
              vault_set("connection-1-api-secret-v2", "S1 with \"quotes\" and ключ").ok() &&
              vault_set("proxy-3-pass", "p@ss").ok();
    // _exit ends the child here without running exit handlers or flushing stdio buffers copied
    // from the parent; without it the child would go on into the parent's half of the test.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::string text = slurp(*path);
  EXPECT_THAT(text, MatchesRegex(kFileShape));  // one line, keys in byte order, default costs
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // This process last left the vault deleted, so "locked" shows that the state takes notice of a
  // file another process has written since.
  EXPECT_EQ(vault_state(), VaultState::locked);
  // An empty result means either a closed vault, as here, or an unknown name in an open one, as
  // further down; a caller that must tell them apart has to ask for the state.
  EXPECT_FALSE(vault_get("proxy-3-pass"));

  ASSERT_TRUE(unlock_vault(kTenCyrillic).ok());
  EXPECT_EQ(vault_state(), VaultState::unlocked);
  EXPECT_EQ(vault_get("connection-1-api-key-v2"), "K1");
  EXPECT_EQ(vault_get("connection-1-api-secret-v2"), "S1 with \"quotes\" and ключ");
  EXPECT_EQ(vault_get("proxy-3-pass"), "p@ss");
  EXPECT_FALSE(vault_get("connection-1-api-pass-v2"));
  ASSERT_TRUE(delete_vault().ok());
  EXPECT_EQ(vault_state(), VaultState::none);
}

TEST(KeyVault, PasswordLengthCountsCharactersNotBytes) {
  fs::path dir = fresh_dir("length");
  KeyVault v(dir / "keys.vault", kCheap);
  Result<> nine = v.set_master_password(kNineCyrillic);  // 18 bytes, 9 characters
  ASSERT_FALSE(nine.ok());
  EXPECT_EQ(nine.error(), "мастер-пароль — не короче 10 символов");
  // The length is checked before anything is written, so a refused password leaves no file behind.
  EXPECT_FALSE(fs::exists(dir / "keys.vault"));
  // No vault exists yet, but the answer is still about the length: the new password is checked
  // before the vault or the current password.
  EXPECT_EQ(v.change_master_password(kPassword, kNineCyrillic).error(), "мастер-пароль — не короче 10 символов");
  EXPECT_TRUE(v.set_master_password(kTenCyrillic).ok());
  // The three characters take 2, 1 and 4 bytes in UTF-8, 7 in total. The emoji would be two UTF-16
  // units, so the count is of code points.
  EXPECT_EQ(count_chars("ё1😀"), 3u);
}

TEST(KeyVault, WrongPasswordAndAlteredDataLookAlikeAndChangeNothing) {
  fs::path dir = fresh_dir("wrong");
  fs::path file = dir / "keys.vault";
  {
    KeyVault v(file, kCheap);
    ASSERT_TRUE(v.set_master_password(kPassword).ok());
    ASSERT_TRUE(v.set("connection-1-api-key-v2", "KEY").ok());
  }
  std::string good = slurp(file);

  // The tag check catches one flipped bit anywhere in the ciphertext.
  json::object altered = json::parse(good).as_object();
  std::string data(altered["data"].as_string());
  // Both letters belong to the base64 alphabet, so the text still decodes to the same number of
  // bytes and only the tag can reveal the change. Choosing 'B' when 'A' is already there
  // guarantees a difference.
  data[5] = data[5] == 'A' ? 'B' : 'A';
  altered["data"] = data;
  std::string bad = write_json(altered);

  struct Case {
    const char* name;
    std::string file;
    std::string password;
  };
  const Case cases[] = {
      {"wrong password", good, "пароль-ключи"},
      {"altered data", bad, kPassword},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(file, c.file);
    KeyVault v(file, kCheap);  // a fresh process
    Result<> r = v.unlock(c.password);
    ASSERT_FALSE(r.ok());
    // A wrong password gives a wrong key, which fails the same tag check as altered data, so one
    // text has to serve both cases.
    EXPECT_EQ(r.error(), "неверный мастер-пароль");
    EXPECT_EQ(v.state(), VaultState::locked);
    EXPECT_EQ(v.set("x", "y").error(), "сначала введи мастер-пароль");
    // Even the right password is refused here: setting one anew would replace the file and lose
    // the secrets in it.
    EXPECT_EQ(v.set_master_password(kPassword).error(), "мастер-пароль уже задан");
    EXPECT_TRUE(v.remove("connection-1-api-key-v2").ok());  // closed: nothing to do
    EXPECT_EQ(slurp(file), c.file);
  }
}

TEST(KeyVault, DamagedFilesAreRefusedAndNeverOverwritten) {
  fs::path dir = fresh_dir("damaged");
  fs::path file = dir / "keys.vault";
  std::string good = write_json(hand_made_vault({}));
  // Starts from a new valid vault each time, so a case carries just the one fault it names.
  auto with = [&](const char* key, json::value v) {
    json::object o = hand_made_vault({});
    o[key] = std::move(v);
    return write_json(o);
  };
  auto without = [&](const char* key) {
    json::object o = hand_made_vault({});
    o.erase(key);
    return write_json(o);
  };
  HandMade short_nonce;
  // 23 bytes encode to 32 characters with padding, as many as 24 bytes do, so the length of the
  // text cannot expose this one; the decoded size has to be checked.
  short_nonce.nonce_bytes = 23;
  HandMade long_nonce;
  long_nonce.nonce_bytes = 25;
  HandMade short_salt;
  short_salt.salt_bytes = 12;
  HandMade list_inside;
  // This text and the next two are sealed under the right password. The expected error is
  // "damaged" and not "wrong password", because decryption succeeds and only the content is
  // unusable: it must be an object whose values are strings.
  list_inside.plaintext = R"(["a","b"])";
  HandMade number_inside;
  number_inside.plaintext = R"({"a":1})";
  HandMade text_inside;
  text_inside.plaintext = "not json";

  std::string salt_b64(json::object(hand_made_vault({}))["salt"].as_string());  // 22 characters and "=="
  std::string dirty_bits = salt_b64;
  // 22 characters carry 132 bits and 16 bytes need 128, which leaves the low four bits of the last
  // character spare. 'B' has the value 1, so it sets one of them.
  dirty_bits[21] = 'B';  // the 4 bits past the 16th byte must be zero
  struct Case {
    const char* name;
    std::string file;
    const char* error;
  };
  // "m" counts KiB, so 1u << 20 is 1 GiB and the case above it exceeds the bound by one. 1ull <<
  // 40 would become 0 if cut to 32 bits before the range check. Costs that are too low get a
  // different text from those that are too high.
  const Case cases[] = {
      {"truncated", good.substr(0, good.size() / 2), "файл ключей повреждён"},
      {"not JSON", "garbage", "файл ключей повреждён"},
      {"empty", "", "файл ключей повреждён"},
      {"an array", "[]", "файл ключей повреждён"},
      {"salt as a number", with("salt", 5), "файл ключей повреждён"},
      {"no nonce", without("nonce"), "файл ключей повреждён"},
      {"data not base64", with("data", "@@@@"), "файл ключей повреждён"},
      {"salt without its padding", with("salt", json::string(salt_b64.substr(0, 22))), "файл ключей повреждён"},
      {"salt with extra padding", with("salt", json::string(salt_b64 + "==")), "файл ключей повреждён"},
      {"salt with non-zero trailing bits", with("salt", json::string(dirty_bits)), "файл ключей повреждён"},
      {"URL-safe alphabet", with("salt", "-_-_-_-_-_-_-_-_-_-_-w=="), "файл ключей повреждён"},
      {"nonce of 23 bytes", write_json(hand_made_vault(short_nonce)), "файл ключей повреждён"},
      {"nonce of 25 bytes", write_json(hand_made_vault(long_nonce)), "файл ключей повреждён"},
      {"salt of 12 bytes", write_json(hand_made_vault(short_salt)), "файл ключей повреждён"},
      {"plaintext a list", write_json(hand_made_vault(list_inside)), "файл ключей повреждён"},
      {"plaintext with a number", write_json(hand_made_vault(number_inside)), "файл ключей повреждён"},
      {"plaintext not JSON", write_json(hand_made_vault(text_inside)), "файл ключей повреждён"},
      // "m" and "t" are read before anything is authenticated: a crafted
      // file must not make the program allocate terabytes or spin for hours.
      {"m of 4 TiB", with("m", 4294967295u), "файл ключей повреждён"},
      {"m just above 1 GiB", with("m", (1u << 20) + 1), "файл ключей повреждён"},
      {"m above 32 bits", with("m", 1ull << 40), "файл ключей повреждён"},
      {"t of 17", with("t", 17), "файл ключей повреждён"},
      {"t of 2^32-1", with("t", 4294967295u), "файл ключей повреждён"},
      {"m below the minimum", with("m", 4), "memory cost is too small"},
      {"t of 0", with("t", 0), "time cost is too small"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(file, c.file);
    KeyVault v(file, kCheap);
    Result<> r = v.unlock(kPassword);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    // Whatever lies at the path counts as a vault, even an empty file. That is why
    // set_master_password is refused below and the damaged file survives for a possible rescue.
    EXPECT_EQ(v.state(), VaultState::locked);
    EXPECT_FALSE(v.set("a", "2").ok());
    EXPECT_FALSE(v.set_master_password(kPassword).ok());
    EXPECT_EQ(slurp(file), c.file);
  }

  put(file, good);  // and the hand-made file itself opens
  KeyVault v(file, kCheap);
  // Without this control the cases above might fail through a mistake common to the hand-made
  // files instead of the fault each one names.
  ASSERT_TRUE(v.unlock(kPassword).ok());
  EXPECT_EQ(v.get("a"), "1");
}

TEST(KeyVault, OpensWithTheFileCostsIgnoringVersionKdfAndParallelism) {
  fs::path dir = fresh_dir("costs");
  fs::path file = dir / "keys.vault";
  HandMade cheap;
  cheap.m = 1024;
  cheap.t = 1;
  json::object o = hand_made_vault(cheap);
  // These fields change after the file was sealed. A reader that derived its key with scrypt or
  // with four lanes would get a different key and could not open it.
  o["v"] = 2;
  o["kdf"] = "scrypt";
  o["p"] = 4;
  put(file, write_json(o));

  KeyVault v(file);  // default costs for what it writes
  ASSERT_TRUE(v.unlock(kPassword).ok());
  EXPECT_EQ(v.get("a"), "1");
  ASSERT_TRUE(v.set("b", "2").ok());  // a plain write keeps the file's costs
  // set() takes no password, so the file has to keep the costs its key was derived with. Recording
  // 65536 and 3 beside a key made with 1024 and 1 would lock the owner out at the next start.
  EXPECT_EQ(file_object(file)["m"], 1024);
  EXPECT_EQ(file_object(file)["t"], 1);
  EXPECT_EQ(file_object(file)["v"], 1);  // but writes our own version

  ASSERT_TRUE(v.change_master_password(kPassword, kTenCyrillic).ok());
  EXPECT_THAT(slurp(file), MatchesRegex(kFileShape));  // re-keyed with 65536 and 3
  KeyVault again(file);
  ASSERT_TRUE(again.unlock(kTenCyrillic).ok());
  EXPECT_EQ(again.get("a"), "1");
  EXPECT_EQ(again.get("b"), "2");

  // Without "m" and "t" the defaults apply.
  HandMade defaults;
  defaults.m = 65536;
  defaults.t = 3;
  json::object d = hand_made_vault(defaults);
  d.erase("m");
  d.erase("t");
  put(file, write_json(d));
  // The object is given kCheap, yet unlocking needs 65536 and 3: missing costs fall back on the
  // fixed defaults, not on those passed to the constructor.
  KeyVault plain(file, kCheap);
  ASSERT_TRUE(plain.unlock(kPassword).ok());
  EXPECT_EQ(plain.get("a"), "1");
}

TEST(KeyVault, WritesOnlyWhatChangesAndOnlyWhenOpen) {
  fs::path dir = fresh_dir("writes");
  fs::path file = dir / "keys.vault";
  KeyVault v(file, kCheap);
  EXPECT_EQ(v.state(), VaultState::none);
  EXPECT_EQ(v.set("a", "1").error(), "сначала задай мастер-пароль");
  EXPECT_TRUE(v.remove("a").ok());
  EXPECT_FALSE(fs::exists(file));

  ASSERT_TRUE(v.set_master_password(kPassword).ok());
  EXPECT_EQ(v.state(), VaultState::unlocked);
  // 24 base64 characters are 18 bytes: 2 for the empty object and 16 for the tag.
  EXPECT_EQ(file_object(file)["data"].as_string().size(), 24u);  // "{}" and its tag
  ASSERT_TRUE(v.set("a", "1").ok());
  std::string after_set = slurp(file);
  ASSERT_TRUE(v.set("a", "1").ok());  // the same value: the nonce stays
  EXPECT_EQ(slurp(file), after_set);
  ASSERT_TRUE(v.remove("absent").ok());
  EXPECT_EQ(slurp(file), after_set);
  ASSERT_TRUE(v.set("a", "2").ok());
  // The key stays the same from one set() to the next, and an authenticated cipher must not seal
  // two texts with the same key and nonce.
  EXPECT_NE(file_object(file)["nonce"], json::parse(after_set).at("nonce"));  // a fresh nonce per write
  ASSERT_TRUE(v.set("", "empty name and value are secrets too").ok());
  ASSERT_TRUE(v.remove("a").ok());
  EXPECT_EQ(v.names(), std::vector<std::string>{""});

  KeyVault reopened(file, kCheap);
  ASSERT_TRUE(reopened.unlock(kPassword).ok());
  EXPECT_FALSE(reopened.get("a"));
  EXPECT_EQ(reopened.get(""), "empty name and value are secrets too");

  ASSERT_TRUE(reopened.delete_vault().ok());
  EXPECT_EQ(reopened.state(), VaultState::none);
  // Deleting also drops the secrets held in memory, not just the file.
  EXPECT_FALSE(reopened.get(""));
  EXPECT_FALSE(fs::exists(file));
}

TEST(KeyVault, AFailedWriteLeavesTheOldFileAndMemoryAsTheFileIs) {
  fs::path dir = fresh_dir("failed_write");
  fs::path file = dir / "keys.vault";
  KeyVault v(file, kCheap);
  ASSERT_TRUE(v.set_master_password(kPassword).ok());
  ASSERT_TRUE(v.set("kept", "old").ok());
  std::string before = slurp(file);

  {
    // Writes fail with EFBIG while this object lives; the block ends before the set() that has to
    // succeed.
    test_support::FailingWrites full;
    Result<> r = v.set("kept", "new");
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error(), HasSubstr(std::strerror(EFBIG)));
    EXPECT_EQ(v.get("kept"), "old");
    // The first failure was an overwrite; this one would add a name, which must not stay in memory
    // either.
    EXPECT_FALSE(v.set("added", "x").ok());
    EXPECT_FALSE(v.get("added"));
    Result<> removed = v.remove("kept");
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(v.get("kept"), "old");  // so it is not silently back at the next start
    // The key in memory must also remain the old one. Had it been swapped before the failed write,
    // the next good set() would seal the file under the new password and the unlock with kPassword
    // below would fail.
    EXPECT_FALSE(v.change_master_password(kPassword, kTenCyrillic).ok());
  }
  EXPECT_EQ(slurp(file), before);

  // Nothing that failed reaches the disk with the next good write.
  ASSERT_TRUE(v.set("other", "y").ok());
  KeyVault reopened(file, kCheap);
  ASSERT_TRUE(reopened.unlock(kPassword).ok());
  EXPECT_EQ(reopened.get("kept"), "old");
  EXPECT_FALSE(reopened.get("added"));
  EXPECT_EQ(reopened.get("other"), "y");
}

TEST(KeyVault, ChangeMasterPassword) {
  fs::path dir = fresh_dir("change");
  fs::path file = dir / "keys.vault";
  KeyVault v(file, kCheap);
  ASSERT_TRUE(v.set_master_password(kPassword).ok());
  ASSERT_TRUE(v.set("a", "1").ok());
  json::object before = file_object(file);

  // On an open vault a wrong current password has its own text; a closed vault reports the unlock
  // error instead, as checked further down.
  EXPECT_EQ(v.change_master_password("неверный-пароль", kTenCyrillic).error(), "текущий мастер-пароль неверный");
  ASSERT_TRUE(v.change_master_password(kPassword, kTenCyrillic).ok());
  json::object after = file_object(file);
  EXPECT_NE(after["salt"], before["salt"]);
  EXPECT_NE(after["nonce"], before["nonce"]);
  EXPECT_EQ(v.get("a"), "1");

  KeyVault old_password(file, kCheap);
  EXPECT_EQ(old_password.unlock(kPassword).error(), "неверный мастер-пароль");
  // A closed vault is opened with the old password first.
  EXPECT_EQ(old_password.change_master_password(kPassword, kTenCyrillic).error(), "неверный мастер-пароль");
  // This object is still closed, so the first argument opens it and the second seals it again. The
  // salt changes even though the password does not.
  ASSERT_TRUE(old_password.change_master_password(kTenCyrillic, kTenCyrillic).ok());  // the same again is fine
  EXPECT_NE(file_object(file)["salt"], after["salt"]);
  KeyVault reopened(file, kCheap);
  ASSERT_TRUE(reopened.unlock(kTenCyrillic).ok());
  EXPECT_EQ(reopened.get("a"), "1");

  KeyVault nothing(dir / "none.vault", kCheap);
  EXPECT_FALSE(nothing.change_master_password(kPassword, kTenCyrillic).ok());
}

TEST(KeyVault, NoSettingsFolder) {
  KeyVault v(std::nullopt, kCheap);
  EXPECT_EQ(v.state(), VaultState::none);
  EXPECT_EQ(v.unlock(kPassword).error(), "нет папки настроек");
  EXPECT_EQ(v.set_master_password(kPassword).error(), "нет папки настроек");
  // The failed attempt must not leave an open vault that exists in memory alone, where secrets
  // would vanish at exit.
  EXPECT_EQ(v.state(), VaultState::none);
  EXPECT_EQ(v.set("a", "1").error(), "сначала задай мастер-пароль");
  EXPECT_TRUE(v.delete_vault().ok());
}

TEST(KeyVault, DeleteThatFailsLeavesTheStateLocked) {
  fs::path dir = fresh_dir("delete");
  // A folder with something in it resists a plain remove even for root, which file permissions
  // would not ensure.
  fs::create_directories(dir / "keys.vault" / "inside");  // a folder that cannot simply be removed
  KeyVault v(dir / "keys.vault", kCheap);
  EXPECT_EQ(v.state(), VaultState::locked);
  EXPECT_FALSE(v.delete_vault().ok());
  // Reporting "none" here would claim that the vault is gone while its path is still taken.
  EXPECT_EQ(v.state(), VaultState::locked);
}

}  // namespace
