#include "services/update_install.h"

#include "net/http_client.h"
#include "platform/restart.h"
#include "services/installed_exe.h"
#include "services/maker_client.h"
#include "services/options.h"
#include "shell/codec.h"
#include "shell/endpoints.h"
#include "shell/lang.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

std::string system_text(int err) { return std::system_category().message(err); }

bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

const unsigned char* bytes_of(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Writes the whole download as P.new with P's permission bits from the
// start, so the name never holds a file that cannot run; "" or the
// system's text, and then no P.new is left.
std::string write_new_exe(const fs::path& program, const fs::path& fresh, std::string_view bytes) {
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0) return system_text(errno);
  // A leftover of an earlier failed try, or anything planted under the
  // name, goes first: the file is created anew, never written through.
  ::unlink(fresh.c_str());
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return system_text(errno);
  std::string err;
  if (::fchmod(fd, st.st_mode & 0777) != 0) err = system_text(errno);
  std::size_t done = 0;
  while (err.empty() && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = system_text(n < 0 ? errno : EIO);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (err.empty() && ::fsync(fd) != 0) err = system_text(errno);
  if (::close(fd) != 0 && err.empty()) err = system_text(errno);
  if (!err.empty()) ::unlink(fresh.c_str());
  return err;
}

// P.old as a copy, where the file system refuses a second link.
std::string copy_program(const fs::path& program, const fs::path& old) {
  std::error_code ec;
  fs::copy_file(program, old, fs::copy_options::overwrite_existing, ec);
  if (!ec) return {};
  std::error_code ignored;
  fs::remove(old, ignored);
  return ec.message();
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// One candidate: the whole body of a 2xx reply, or the failure text the
// status line and the final message show.
net::awaitable<Result<std::string>> download_candidate(HttpClient& client, std::shared_ptr<UpdateState> state,
                                                       std::string url, std::shared_ptr<const ServicesOptions> options) {
  // endpoints.json may point the address elsewhere; plain http is refused
  // before anything is dialled.
  if (!resolve_url(url).starts_with("https://")) co_return Error{std::string(tr("адрес обновления не https"))};
  HttpRequest request;
  request.url = std::move(url);
  request.timeout = options->download_request_timeout;
  request.stall_timeout = options->download_stall_timeout;
  request.on_progress = [state](std::uint64_t received, std::optional<std::uint64_t> announced) {
    if (!announced || *announced == 0) return;  // unknown length: the bar stays at 0
    std::lock_guard lock(state->mu);
    state->progress = static_cast<float>(received) / static_cast<float>(*announced);
  };
  net::awaitable<Result<HttpResponse>> sending = client.send(std::move(request));
  Result<HttpResponse> reply = co_await std::move(sending);
  if (!reply.ok()) {
    if (reply.error() == kHttpStalled) co_return Error{std::string(tr("загрузка остановилась на минуту"))};
    if (is_body_limit_error(reply.error()))
      co_return Error{tr_format("файл обновления больше предела ({} байт)", options->download_max_bytes)};
    co_return Error{reply.error()};
  }
  if (reply->status < 200 || reply->status > 299) {
    if (reply->reason.empty()) co_return Error{fmt::format("HTTP {}", reply->status)};
    co_return Error{fmt::format("HTTP {} {}", reply->status, reply->reason)};
  }
  co_return std::move(reply->body);
}

// Steps 2 to 11: the installed program's path, or the message of the step
// that failed.
net::awaitable<Result<fs::path>> install_offer(std::shared_ptr<UpdateState> state, UpdateInfo offer) {
  const std::shared_ptr<const ServicesOptions> options = services_options();
  const std::optional<fs::path> program = installed_exe_path();
  if (!program) co_return Error{std::string(tr("обновление ставится только в установленный Vantrel Terminal"))};
  // Exactly these eight bytes: "HTTPS://" or a leading blank is refused too.
  if (!offer.url.starts_with("https://")) co_return Error{std::string(tr("адрес обновления не https"))};
  const std::vector<std::string> candidates = update_candidates(offer.url, maker_base_url());

  // One client for every candidate: direct (never a venue's proxy), https
  // only, no redirects (curl follows none unless told), and no User-Agent,
  // like every request to the maker.
  HttpOptions http;
  http.connect_timeout = options->download_connect_timeout;
  http.total_timeout = options->download_request_timeout;
  http.ca_file = maker_ca_file();
  http.max_body_bytes = options->download_max_bytes;
  http.send_user_agent = false;
  http.https_only = true;
  HttpClient client(std::nullopt, std::move(http));

  std::optional<std::string> bytes;
  std::string last_failure;
  for (const std::string& candidate : candidates) {
    set_update_status(*state, tr_format("загружаю {}", candidate));
    net::awaitable<Result<std::string>> fetching = download_candidate(client, state, candidate, options);
    Result<std::string> body = co_await std::move(fetching);
    if (body.ok()) {
      bytes = std::move(body).value();
      break;
    }
    // The partial body went with the failed reply.
    last_failure = body.error();
    set_update_status(*state, fmt::format("{}: {}", candidate, last_failure));
  }
  if (!bytes) co_return Error{tr_format("загрузка: {}", last_failure)};

  set_update_status(*state, tr_format("загружено {} КБ, проверяю подпись…", bytes->size() / 1024));
  Result<> proof = verify_update(*bytes, offer, options->release_key);
  if (!proof.ok()) co_return Error{proof.error()};
  set_update_status(*state, std::string(tr("подпись верна, заменяю программу…")));
  co_return install_update_file(*program, *bytes);
}

}  // namespace

std::string release_signed_text(std::string_view platform_word, std::string_view latest, std::string_view sha256_hex) {
  return fmt::format("vantrel-release\n{}\n{}\n{}", platform_word, latest, sha256_hex);
}

std::string update_url_path(std::string_view url) {
  std::size_t at = 0;
  for (int slashes = 0; slashes < 3; ++slashes) {
    const std::size_t next = url.find('/', at);
    if (next == std::string_view::npos) return {};
    at = next + 1;
  }
  return "/" + std::string(url.substr(at));
}

std::vector<std::string> update_candidates(std::string_view url, const std::vector<std::string>& bases) {
  std::vector<std::string> out{std::string(url)};
  const std::string path = update_url_path(url);
  for (const std::string& base : bases) {
    std::string candidate = base + path;
    if (candidate != url) out.push_back(std::move(candidate));
  }
  return out;
}

Result<> verify_update(std::string_view bytes, const UpdateInfo& offer, std::string_view release_key) {
  const std::string digest = to_hex(digest_bytes(sha256(bytes)));
  if (!iequals_ascii(digest, offer.sha256))
    return Error{std::string(tr("файл обновления повреждён (контрольная сумма не совпала)"))};
  const std::optional<std::string> key = decode_hex(release_key, false);
  if (!sodium_ready() || !key || key->size() != crypto_sign_PUBLICKEYBYTES ||
      crypto_core_ed25519_is_valid_point(bytes_of(*key)) != 1)
    return Error{std::string(tr("нет ключа выпуска"))};
  const std::optional<std::string> sig = decode_hex(offer.sig2, false);
  if (!sig || sig->size() != crypto_sign_BYTES) return Error{std::string(tr("нет подписи выпуска"))};
  // Over the digest just computed, never the offer's copy of it.
  const std::string text = release_signed_text(services_options()->platform_word, offer.latest, digest);
  if (crypto_sign_verify_detached(bytes_of(*sig), bytes_of(text), text.size(), bytes_of(*key)) != 0)
    return Error{std::string(tr("подпись обновления не совпала — файл не установлен"))};
  return {};
}

bool is_program_file(std::string_view bytes) { return bytes.size() >= 4 && bytes.substr(0, 4) == "\x7F" "ELF"; }

fs::path new_exe_path(const fs::path& program) { return fs::path(program.string() + ".new"); }
fs::path old_exe_path(const fs::path& program) { return fs::path(program.string() + ".old"); }

Result<fs::path> install_update_file(const fs::path& program, std::string_view bytes, const InstallFileSteps& steps) {
  if (!is_program_file(bytes)) return Error{std::string(tr("в обновлении нет программы"))};
  const fs::path fresh = new_exe_path(program);
  const fs::path old = old_exe_path(program);
  if (std::string err = write_new_exe(program, fresh, bytes); !err.empty())
    return Error{tr_format("не удалось записать обновление: {}", err)};
  ::unlink(old.c_str());  // the roll-back of an earlier update, or nothing
  // The running release stays under P while it also becomes P.old.
  const int linked = steps.link ? steps.link(program.c_str(), old.c_str()) : ::link(program.c_str(), old.c_str());
  if (linked != 0) {
    if (std::string err = copy_program(program, old); !err.empty())
      return Error{tr_format("не удалось заменить программу: {}", err)};
  }
  // One step: P names the old program until it names the new one.
  const int renamed = steps.rename ? steps.rename(fresh.c_str(), program.c_str())
                                   : ::rename(fresh.c_str(), program.c_str());
  if (renamed != 0) return Error{tr_format("не удалось заменить программу: {}", system_text(errno))};
  sync_folder(program.parent_path());
  return program;
}

void remove_old_exe() {
  const std::optional<fs::path> program = installed_exe_path();
  if (!program) return;
  std::error_code ignored;
  fs::remove(old_exe_path(*program), ignored);
}

net::awaitable<void> download_and_install_update(std::shared_ptr<UpdateState> state) {
  UpdateInfo offer;
  {
    std::lock_guard lock(state->mu);
    if (!state->offer) {
      // start_update_install may have raised the flag for this task.
      state->installing = false;
      co_return;
    }
    offer = *state->offer;
    state->installing = true;
    state->progress = 0.0f;
  }
  set_update_status(*state, tr_format("загружаю {}…", offer.latest));
  net::awaitable<Result<fs::path>> installing = install_offer(state, offer);
  Result<fs::path> outcome = co_await std::move(installing);
  if (outcome.ok()) {
    set_update_status(*state, tr_format("версия {} установлена — перезапуск", offer.latest));
    // Both at once: a click between them would start a second install.
    std::lock_guard lock(state->mu);
    state->installing = false;
    state->restart_path = std::move(outcome).value();
    co_return;
  }
  {
    std::lock_guard lock(state->mu);
    state->installing = false;
    state->failure_notice = true;
  }
  set_update_status(*state, tr_format("не установлено: {}", outcome.error()));
}

Result<> spawn_restart_script(const fs::path& program) {
  std::string failed = platform::spawn_restart_waiter(static_cast<long>(::getpid()), program);
  if (!failed.empty()) return Error{std::move(failed)};
  return {};
}

bool restart_into_update() {
  const std::optional<fs::path> program = installed_exe_path();
  if (!program) return false;
  return spawn_restart_script(*program).ok();
}
