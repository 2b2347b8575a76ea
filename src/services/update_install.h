// The self-update's installation: the download of the offered release over
// https, its proof (the SHA-256 of the offer and the Ed25519 release
// signature), the swap of the program file, and the clean-up and restart
// around it.
//
// Layout on Linux: the installed program is one file P named
// "vantrel-terminal" in a folder its user can write. Beside it lie P.new
// (the download, written whole before anything is renamed) and P.old (the
// previous release, kept as a roll-back until the next start). P names a
// whole program at every moment: the running file is linked as P.old, then
// P.new is renamed over P in one step.
//
// Threads: download_and_install_update is one task on the shared runtime; it
// locks the UpdateState only for short assignments, never across the
// download or a file operation. The file steps run on the task's thread.
#pragma once

#include "services/update_check.h"
#include "shell/result.h"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace net = boost::asio;

// The text a release signature covers: "vantrel-release", the platform word,
// `latest` as the server wrote it and the file's SHA-256 as 64 lower-case hex
// characters, joined by "\n", no line feed at the end.
std::string release_signed_text(std::string_view platform_word, std::string_view latest, std::string_view sha256_hex);

// The path of an update address: "/" and everything after its third "/"
// ("/" alone for "https://host/"); "" when it has fewer than three.
std::string update_url_path(std::string_view url);
// The addresses a download tries, in order: `url`, then each base followed by
// the path of `url`, unless that is `url` itself.
std::vector<std::string> update_candidates(std::string_view url, const std::vector<std::string>& bases);

// The proof of a download, in this order: its SHA-256 equals the offer's
// (same length, ASCII case ignored); the release key is 64 hex characters of
// a valid Ed25519 point; `sig2` is exactly 128 hex characters; the signature
// verifies over release_signed_text with the options' platform word. The
// error is the shown message ("нет ключа выпуска", through tr).
Result<> verify_update(std::string_view bytes, const UpdateInfo& offer, std::string_view release_key);

// An ELF executable: at least the four bytes 0x7F "ELF".
bool is_program_file(std::string_view bytes);

// P.new and P.old beside the program P.
std::filesystem::path new_exe_path(const std::filesystem::path& program);
std::filesystem::path old_exe_path(const std::filesystem::path& program);

// The two renaming steps of install_update_file, replaceable by tests that
// need one of them to fail (the tests run as root, which permissions do not
// stop). Each returns 0 or -1 with errno set, as the system calls do.
struct InstallFileSteps {
  std::function<int(const char* from, const char* to)> link;    // default ::link
  std::function<int(const char* from, const char* to)> rename;  // default ::rename
};

// Replaces the program P by `bytes`: refuses anything but an ELF file; writes
// P.new whole (flushed, with P's permission bits, a partial one removed on
// failure); removes P.old; links P as P.old (a copy where the file system
// refuses links); renames P.new over P. A failure after P.new was written
// keeps it, and one after the link keeps P.old too; P itself is never gone.
// The result is P; the error the shown message.
Result<std::filesystem::path> install_update_file(const std::filesystem::path& program, std::string_view bytes,
                                                  const InstallFileSteps& steps = {});

// At start-up, before the update loop: P.old of the installed program goes
// (the release an update replaced); any failure is ignored.
void remove_old_exe();

// Installs the stored offer (the twelve steps: a copy of the offer taken
// first; the installed program; "https://" exactly; the candidates; one
// direct, https-only download client with the options' limits; each
// candidate until one gives a whole 2xx body; verify_update; then
// install_update_file), writing every step into the state's status. Ends
// with `installing` false and either `restart_path` (success) or
// `failure_notice` (failure, status "не установлено: {}").
net::awaitable<void> download_and_install_update(std::shared_ptr<UpdateState> state);

// Starts the restart waiter for P (this process's id, then P with no
// arguments) and returns at once; P is handed over as one argument of its
// own, never inside a command text. A failure to start it is its text.
Result<> spawn_restart_script(const std::filesystem::path& program);

// spawn_restart_script with the installed program, and whether the waiter
// started; false and nothing started when this copy is not the installed
// program.
bool restart_into_update();
