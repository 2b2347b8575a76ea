#include "net/http_client.h"

#include "net/request_text.h"
#include "shell/endpoints.h"
#include "shell/http_reason.h"
#include "shell/lang.h"
#include "shell/text.h"

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/parser.hpp>
#include <boost/json/stream_parser.hpp>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include <unistd.h>

// ---------------------------------------------------------------------------
// The client

namespace {

// Idle connections a client keeps warm: more than the requests one venue's
// orders, cancels and polls have in flight at once.
constexpr long kPoolSize = 32;

void curl_global() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// "64 MiB", "256 KiB", "1000 bytes": a bound as its error text names it.
std::string size_text(std::size_t n) {
  if (n > 0 && n % (1u << 20) == 0) return fmt::format("{} MiB", n >> 20);
  if (n > 0 && n % (1u << 10) == 0) return fmt::format("{} KiB", n >> 10);
  return fmt::format("{} bytes", n);
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

long clamp_ms(std::chrono::milliseconds ms) {
  // curl reads 0 as "no limit": a zero time-out still means "give up now".
  return static_cast<long>(std::clamp<std::chrono::milliseconds::rep>(ms.count(), 1, 1000L * 60 * 60 * 24 * 365));
}

// The awaiting coroutine's completion handler, type-erased so transfers of
// every caller fit one map.
class Completion {
 public:
  virtual ~Completion() = default;
  virtual net::cancellation_slot slot() = 0;
  virtual void operator()(Result<HttpResponse> result) = 0;
};

template <class H>
class CompletionOf final : public Completion {
 public:
  explicit CompletionOf(H h) : h_(std::move(h)) {}
  net::cancellation_slot slot() override { return net::get_associated_cancellation_slot(h_); }
  void operator()(Result<HttpResponse> result) override { std::move(h_)(std::move(result)); }

 private:
  H h_;
};

// Lives in every execution context a client has bound its sockets to. When
// the context is destroyed before a client (a client kept past the runtime's
// end), its shutdown makes each client let go of the timer and descriptors
// it holds there, which would otherwise be destroyed after their services.
class CurlClients final : public net::execution_context::service {
 public:
  static inline net::execution_context::id id;
  explicit CurlClients(net::execution_context& ctx) : service(ctx) {}

  void add(std::weak_ptr<HttpClient::Impl> client) {
    std::lock_guard lock(mu_);
    std::erase_if(clients_, [](const auto& w) { return w.expired(); });
    clients_.push_back(std::move(client));
  }

 private:
  void shutdown() override;

  std::mutex mu_;
  std::vector<std::weak_ptr<HttpClient::Impl>> clients_;
};

}  // namespace

struct HttpClient::Impl : std::enable_shared_from_this<Impl> {
  using Handler = std::unique_ptr<Completion>;

  enum class Fault { none, body_too_large, out_of_memory, threw, stalled };

  struct Transfer {
    std::uint64_t id = 0;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string url;
    std::string body;  // curl reads the request body from here while sending
    HttpResponse response;
    std::size_t max_body = kHttpMaxBody;
    // The stall watch: the time of the last byte of the reply, the limit, and
    // the timer that looks at them (none without a limit).
    std::chrono::milliseconds stall{0};
    std::chrono::steady_clock::time_point last_data{};
    std::optional<net::steady_timer> stall_timer;
    std::function<void(std::uint64_t, std::optional<std::uint64_t>)> on_progress;
    // Not safe to repeat (every method but GET and HEAD): curl gets one
    // attempt, and a failure after the request went out says that the
    // outcome is unknown. `attempts` counts curl's starts of the request.
    bool once = false;
    int attempts = 0;
    // Why one of our callbacks ended the transfer; nothing is allocated to
    // record it, since running out of memory is one of the reasons.
    Fault fault = Fault::none;
    const char* fault_step = "";  // "reading the reply body"
    char errbuf[CURL_ERROR_SIZE] = {};
    Handler handler;
    net::any_io_executor caller;  // tracked: keeps the caller's context running
  };

  // A socket curl asked us to watch. Curl owns the descriptor; we only wait on it.
  struct Socket {
    Socket(const net::any_io_executor& ex, curl_socket_t s) : fd(s), sd(ex) {}
    curl_socket_t fd;
    net::posix::stream_descriptor sd;
    int want = 0;
    bool reading = false;
    bool writing = false;
    bool gone = false;
    // Bumped when the socket goes idle: a wait begun before then ends
    // without touching the flags of the waits begun after.
    std::uint64_t generation = 0;
  };

  Impl(std::optional<ProxySetting> p, HttpOptions o) : proxy(std::move(p)), options(std::move(o)) {
    curl_global();
    multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::on_socket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Impl::on_timer);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    // By default curl sizes its idle pool at four connections per transfer
    // in flight, so after a burst of requests a lull closes most of the warm
    // connections and the next burst pays new TCP and TLS handshakes. One
    // client serves one venue: keep a fixed pool instead.
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kPoolSize);
  }

  ~Impl() { shutdown(); }

  std::optional<ProxySetting> proxy;
  HttpOptions options;

  std::mutex mu;  // guards everything below and every call into curl
  CURLM* multi = nullptr;
  bool closed = false;
  std::optional<net::any_io_executor> ex;  // where sockets and the timer live
  std::optional<net::steady_timer> timer;
  std::map<curl_socket_t, std::shared_ptr<Socket>> sockets;
  // Connection sockets, which curl closes through on_close_socket. Between
  // transfers such a socket stays registered with the reactor, idle, so the
  // next request on the warm connection starts waiting on it without a
  // round of epoll_ctl; any other socket is let go as soon as curl is done
  // with it, since it may be closed behind our back.
  std::vector<curl_socket_t> connection_fds;
  std::map<std::uint64_t, std::unique_ptr<Transfer>> transfers;
  std::uint64_t next_id = 1;
  std::vector<CURL*> spare;  // reset easy handles, ready for the next request
  std::string header_line;   // configure's buffer for one header line
  // A socket or timer callback failed: reap() ends the transfers it left
  // stranded once curl returns to us.
  bool reap_due = false;
  Fault timer_fault = Fault::none;
  // Curl asked to be called again at once (a time-out of 0 ms, as it does for
  // every transfer added): settle() makes that call before the lock is let
  // go, rather than through a timer and a round of the reactor, so a new
  // request is on the wire before send() returns to its coroutine.
  bool kick_due = false;

  // -- completion ----------------------------------------------------------

  // `caller` is the awaiting coroutine's executor, the handler's own.
  static void complete(Handler handler, net::any_io_executor caller, Result<HttpResponse> result) {
    // Posted, never run inline: we hold the lock here, and the awaiting
    // coroutine may send its next request at once.
    net::any_io_executor to = caller;
    net::post(to, [h = std::move(handler), r = std::move(result), keep = std::move(caller)]() mutable {
      net::cancellation_slot slot = h->slot();
      if (slot.is_connected()) slot.clear();
      (*h)(std::move(r));
      (void)keep;
    });
  }

  void recycle(Transfer& t) {
    if (t.headers) curl_slist_free_all(t.headers);
    t.headers = nullptr;
    if (!t.easy) return;
    if (closed || spare.size() >= 16) {
      curl_easy_cleanup(t.easy);
    } else {
      curl_easy_reset(t.easy);
      spare.push_back(t.easy);
    }
    t.easy = nullptr;
  }

  // -- curl callbacks (called by curl inside our calls, under the lock) ------
  //
  // No exception may leave one: thrown through curl's C frames it kills the
  // process or leaves curl's state half changed and the request waiting for
  // ever. Each catches, records the fault on its transfer without
  // allocating, and ends that transfer: by its return value where curl
  // allows, else through reap() once curl returns to us.

  // Inside a catch block: the fault the exception in flight stands for.
  static Fault current_fault() noexcept {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      return Fault::out_of_memory;
    } catch (...) {
      return Fault::threw;
    }
  }

  static void mark(CURL* easy, Fault fault, const char* step) noexcept {
    Transfer* t = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &t);
    if (!t) return;
    t->fault = fault;
    t->fault_step = step;
  }

  static int on_socket(CURL* easy, curl_socket_t s, int what, void* userp, void*) {
    auto* self = static_cast<Impl*>(userp);
    std::shared_ptr<Socket> fresh;
    try {
      if (what == CURL_POLL_REMOVE) {
        self->idle_or_forget(s);
        return 0;
      }
      if (self->closed || !self->ex) return 0;
      auto it = self->sockets.find(s);
      if (it == self->sockets.end()) {
        fresh = std::make_shared<Socket>(*self->ex, s);
        boost::system::error_code ec;
        fresh->sd.assign(s, ec);
        if (ec) {
          fresh.reset();  // never assigned: nothing to let go of
          mark(easy, Fault::threw, "watching its socket");
          self->reap_due = true;
          return 0;
        }
        it = self->sockets.emplace(s, fresh).first;
      }
      it->second->want = what;
      self->arm(it->second);
    } catch (...) {
      // Curl owns the descriptor: a Socket that never made it into the map
      // lets go of it rather than close it.
      if (fresh && !self->sockets.contains(s)) {
        boost::system::error_code ec;
        fresh->sd.cancel(ec);
        fresh->sd.release();
      }
      // The socket goes unwatched, so its transfer would never finish.
      mark(easy, current_fault(), "watching its socket");
      self->reap_due = true;
    }
    return 0;
  }

  static int on_timer(CURLM*, long ms, void* userp) {
    auto* self = static_cast<Impl*>(userp);
    try {
      if (self->closed || !self->timer) return 0;
      self->timer->cancel();
      if (ms < 0) return 0;
      if (ms == 0) {
        self->kick_due = true;
        return 0;
      }
      self->timer->expires_after(std::chrono::milliseconds(ms));
      self->timer->async_wait([w = self->weak_from_this()](boost::system::error_code ec) {
        if (ec) return;
        if (auto me = w.lock()) me->on_timeout();
      });
    } catch (...) {
      // Without the timer no time-out of curl's ever fires: every transfer ends.
      self->timer_fault = current_fault();
      self->reap_due = true;
    }
    return 0;
  }

  // Curl closes its sockets through here, so the reactor lets go of a
  // descriptor before its number can be handed to a new socket.
  static int on_close_socket(void* userp, curl_socket_t s) {
    try {
      auto* self = static_cast<Impl*>(userp);
      std::erase(self->connection_fds, s);
      self->forget(s);
    } catch (...) {
      // The descriptor is closed all the same.
    }
    return ::close(s);
  }

  static int on_sockopt(void* userp, curl_socket_t s, curlsocktype purpose) {
    if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKOPT_OK;
    try {
      static_cast<Impl*>(userp)->connection_fds.push_back(s);
    } catch (...) {
      // Unlisted, the socket is let go after each transfer, as any other.
    }
    return CURL_SOCKOPT_OK;
  }

  // Called right before the request goes out, on a fresh or a reused
  // connection. Curl sends a request again by itself when a reused
  // connection ends before the first byte of the reply, and a venue may
  // have read the first copy before it closed: an order, a cancel or a
  // close would count twice. So a request that is not safe to repeat ends
  // at its second start, while its warm connection still serves the first.
  static int on_prereq(void* userp, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(userp);
    return ++t->attempts > 1 ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t n, void* userp) {
    auto* t = static_cast<Transfer*>(userp);
    const std::size_t bytes = size * n;
    // A peer that never stops sending is cut off here, not when memory runs out.
    if (bytes > t->max_body - std::min(t->max_body, t->response.body.size())) {
      t->fault = Fault::body_too_large;
      return CURL_WRITEFUNC_ERROR;
    }
    t->last_data = std::chrono::steady_clock::now();
    try {
      t->response.body.append(data, bytes);
    } catch (...) {
      t->fault = current_fault();
      t->fault_step = "reading the reply body";
      return CURL_WRITEFUNC_ERROR;
    }
    if (t->on_progress) {
      curl_off_t announced = -1;
      curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      try {
        t->on_progress(t->response.body.size(),
                       announced >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(announced))
                                      : std::nullopt);
      } catch (...) {
        t->fault = current_fault();
        t->fault_step = "reporting the download's progress";
        return CURL_WRITEFUNC_ERROR;
      }
    }
    return bytes;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* userp) {
    auto* t = static_cast<Transfer*>(userp);
    t->last_data = std::chrono::steady_clock::now();
    try {
      std::string_view line(data, size * n);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
      // Every status line starts a new header block (100 Continue, then the reply).
      if (line.starts_with("HTTP/")) {
        t->response.headers.clear();
        return size * n;
      }
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) return size * n;
      t->response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
    } catch (...) {
      t->fault = current_fault();
      t->fault_step = "reading the reply headers";
      return CURL_WRITEFUNC_ERROR;
    }
    return size * n;
  }

  static CURLcode on_ssl_ctx(CURL* easy, void* ssl_ctx, void* userp) {
    auto* self = static_cast<Impl*>(userp);
    try {
      // Added to the store curl already filled with the system roots.
      if (SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(ssl_ctx), self->options.ca_file.c_str(), nullptr) != 1) {
        return CURLE_SSL_CACERT_BADFILE;
      }
    } catch (...) {
      mark(easy, current_fault(), "setting up TLS");
      return CURLE_ABORTED_BY_CALLBACK;
    }
    return CURLE_OK;
  }

  // The error text of a transfer one of our callbacks ended.
  static std::string fault_text(const Transfer& t) {
    switch (t.fault) {
      case Fault::body_too_large: return "reply body larger than " + size_text(t.max_body);
      case Fault::out_of_memory: return fmt::format("out of memory while {}", t.fault_step);
      case Fault::threw: return fmt::format("internal error while {}", t.fault_step);
      case Fault::stalled: return std::string(kHttpStalled);
      case Fault::none: break;
    }
    return "transfer failed";
  }

  // Ends the transfers a failed socket or timer callback left stranded (curl
  // would never finish them). Called after every call into curl that can
  // call those two.
  void reap() {
    if (!reap_due) return;
    reap_due = false;
    const Fault every = std::exchange(timer_fault, Fault::none);
    for (auto it = transfers.begin(); it != transfers.end();) {
      Transfer& t = *it->second;
      if (t.fault == Fault::none && every == Fault::none) {
        ++it;
        continue;
      }
      if (t.fault == Fault::none) {
        t.fault = every;
        t.fault_step = "setting the transfer timer";
      }
      std::unique_ptr<Transfer> done = std::move(it->second);
      it = transfers.erase(it);
      curl_multi_remove_handle(multi, done->easy);
      recycle(*done);
      complete(std::move(done->handler), std::move(done->caller), Error{fault_text(*done)});
    }
  }

  // -- sockets and the timer -------------------------------------------------

  void forget(curl_socket_t s) {
    auto it = sockets.find(s);
    if (it == sockets.end()) return;
    std::shared_ptr<Socket> sock = std::move(it->second);
    sockets.erase(it);
    if (!sock) return;
    sock->gone = true;
    boost::system::error_code ec;
    sock->sd.cancel(ec);
    sock->sd.release();
  }

  // Curl is done with the socket for now. A connection socket stays
  // registered, its waits ended; another one is let go.
  void idle_or_forget(curl_socket_t s) {
    auto it = sockets.find(s);
    if (it == sockets.end() || std::find(connection_fds.begin(), connection_fds.end(), s) == connection_fds.end()) {
      forget(s);
      return;
    }
    Socket& sock = *it->second;
    ++sock.generation;
    sock.want = 0;
    sock.reading = sock.writing = false;
    boost::system::error_code ec;
    sock.sd.cancel(ec);
  }

  void arm(const std::shared_ptr<Socket>& sock) {
    if ((sock->want & CURL_POLL_IN) && !sock->reading) {
      sock->reading = true;
      sock->sd.async_wait(net::posix::stream_descriptor::wait_read,
                          [w = weak_from_this(), sock, gen = sock->generation](boost::system::error_code ec) {
                            if (auto me = w.lock()) me->on_ready(sock, CURL_CSELECT_IN, gen, ec);
                          });
    }
    if ((sock->want & CURL_POLL_OUT) && !sock->writing) {
      sock->writing = true;
      sock->sd.async_wait(net::posix::stream_descriptor::wait_write,
                          [w = weak_from_this(), sock, gen = sock->generation](boost::system::error_code ec) {
                            if (auto me = w.lock()) me->on_ready(sock, CURL_CSELECT_OUT, gen, ec);
                          });
    }
  }

  void on_ready(const std::shared_ptr<Socket>& sock, int dir, std::uint64_t gen, boost::system::error_code ec) {
    std::lock_guard lock(mu);
    if (gen != sock->generation) return;  // a wait of the socket's last transfer
    (dir == CURL_CSELECT_IN ? sock->reading : sock->writing) = false;
    if (closed || sock->gone || ec == net::error::operation_aborted) return;
    int running = 0;
    curl_multi_socket_action(multi, sock->fd, ec ? CURL_CSELECT_ERR : dir, &running);
    drain();
    settle();
    // A failed wait is not repeated (it would spin); curl's time-out ends the transfer.
    if (!ec && !sock->gone) arm(sock);
  }

  void on_timeout() {
    std::lock_guard lock(mu);
    if (closed) return;
    int running = 0;
    curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
    drain();
    settle();
  }

  // After every call into curl: the immediate call it asked for, a few
  // rounds at most (a transfer that keeps asking goes through the timer, so
  // it cannot hold the thread), then the transfers a failed callback left.
  void settle() {
    for (int round = 0; kick_due && round < 4 && !closed; ++round) {
      kick_due = false;
      int running = 0;
      curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
      drain();
    }
    reap();
    if (kick_due && !closed && timer) {
      kick_due = false;
      try {
        timer->expires_after(std::chrono::milliseconds(0));
        timer->async_wait([w = weak_from_this()](boost::system::error_code ec) {
          if (ec) return;
          if (auto me = w.lock()) me->on_timeout();
        });
      } catch (...) {
        timer_fault = current_fault();
        reap_due = true;
        reap();
      }
    }
  }

  // Finished transfers leave the multi handle and wake their coroutines.
  void drain() {
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
      if (m->msg != CURLMSG_DONE) continue;
      CURL* easy = m->easy_handle;
      CURLcode code = m->data.result;
      Transfer* raw = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
      if (!raw) continue;
      auto it = transfers.find(raw->id);
      if (it == transfers.end()) continue;
      std::unique_ptr<Transfer> t = std::move(it->second);
      transfers.erase(it);
      curl_multi_remove_handle(multi, easy);

      Result<HttpResponse> result = Error{""};
      // A declared Content-Length past the bound: curl refuses it up front.
      if (code == CURLE_FILESIZE_EXCEEDED) t->fault = Fault::body_too_large;
      if (t->fault != Fault::none) {
        result = Error{fault_text(*t)};
      } else if (code == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        t->response.status = static_cast<int>(status);
        t->response.reason = std::string(reason_phrase(t->response.status));
        result = std::move(t->response);
      } else if (t->once && t->attempts > 1) {
        result = Error{fmt::format("{} (connection closed without a reply)", tr(kHttpOutcomeUnknown))};
      } else {
        std::string why = t->errbuf[0] ? std::string(t->errbuf) : std::string(curl_easy_strerror(code));
        // Sent and then lost: the venue may have carried it out.
        if (t->once && t->attempts > 0) why = fmt::format("{} ({})", tr(kHttpOutcomeUnknown), why);
        result = Error{std::move(why)};
      }
      recycle(*t);
      complete(std::move(t->handler), std::move(t->caller), std::move(result));
    }
  }

  // -- requests --------------------------------------------------------------

  Result<> configure(Transfer& t, HttpRequest& req) {
    CURL* e = t.easy;
    t.url = resolve_url(req.url);
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, options.https_only ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, clamp_ms(options.connect_timeout));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, clamp_ms(req.timeout.value_or(options.total_timeout)));
    // on_body holds every body to the bound; curl refuses a declared length
    // past it before the first byte.
    t.max_body = req.max_body_bytes.value_or(options.max_body_bytes);
    const std::uint64_t declared_max = std::min<std::uint64_t>(t.max_body, std::numeric_limits<curl_off_t>::max());
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(declared_max));
    t.stall = req.stall_timeout.value_or(std::chrono::milliseconds(0));
    t.on_progress = std::move(req.on_progress);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &Impl::on_close_socket);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &Impl::on_sockopt);
    curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_NODELAY, options.tcp_nodelay ? 1L : 0L);
    if (options.tcp_keepalive.count() > 0) {
      const long secs = static_cast<long>(options.tcp_keepalive.count());
      curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
      curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, secs);
      curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, secs);
    }
    if (options.upkeep_interval.count() > 0)
      curl_easy_setopt(e, CURLOPT_UPKEEP_INTERVAL_MS, clamp_ms(options.upkeep_interval));
    if (!options.ca_file.empty()) {
      curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Impl::on_ssl_ctx);
      curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this);
    }

    // The proxy is the client's, never the environment's: an http_proxy or
    // no_proxy variable must not reroute or unproxy a venue's traffic.
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");
    if (proxy) {
      if (Result<> usable = check_proxy_kind(*proxy); !usable) return Error{usable.error()};
      // An empty proxy name would read as "no proxy" to curl: the request
      // would leave directly, from the address the user meant to hide.
      if (proxy->host.empty()) return Error{"proxy has no host"};
      std::string host = proxy->host.find(':') != std::string::npos ? "[" + proxy->host + "]" : proxy->host;
      curl_easy_setopt(e, CURLOPT_PROXY, host.c_str());
      curl_easy_setopt(e, CURLOPT_PROXYPORT, static_cast<long>(proxy->port));
      curl_easy_setopt(e, CURLOPT_PROXYTYPE,
                       static_cast<long>(proxy->kind == ProxyKind::socks5 ? CURLPROXY_SOCKS5_HOSTNAME : CURLPROXY_HTTP));
      if (!proxy->user.empty()) {
        curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, proxy->user.c_str());
        curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, proxy->password.c_str());
      }
    } else {
      curl_easy_setopt(e, CURLOPT_PROXY, "");
    }

    // Method and body.
    if (!is_http_token(req.method)) return Error{fmt::format("invalid HTTP method \"{}\"", req.method)};
    const bool sends_body = !req.body.empty() || req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
    if (req.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (sends_body) {
      t.body = std::move(req.body);
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.body.data());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
      if (req.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    } else if (req.method != "GET") {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
    t.once = req.method != "GET" && req.method != "HEAD" && !req.only_reads;
    if (t.once) {
      curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Impl::on_prereq);
      curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
    }

    // Headers, in the caller's order. A value with a line break would end the
    // header early and let a venue-supplied text inject headers of its own.
    bool has_ua = false, has_type = false, has_expect = false;
    for (const auto& [name, value] : req.headers) {
      if (!is_http_token(name)) return Error{fmt::format("invalid HTTP header name \"{}\"", name)};
      if (!is_header_value(value)) {
        return Error{fmt::format("invalid HTTP header value for \"{}\"", name)};
      }
      has_ua = has_ua || iequals(name, "User-Agent");
      has_type = has_type || iequals(name, "Content-Type");
      has_expect = has_expect || iequals(name, "Expect");
      std::string_view v = trim(value);
      // "Name:" would make curl drop the header; "Name;" sends it empty.
      // Curl copies the line, so one buffer of the client's serves them all.
      header_line.assign(name);
      if (v.empty()) {
        header_line.push_back(';');
      } else {
        header_line.append(": ").append(v);
      }
      t.headers = curl_slist_append(t.headers, header_line.c_str());
    }
    // Curl would label every body a form and ask large ones to wait for
    // "100 Continue"; venues expect neither.
    if (sends_body && !has_type) t.headers = curl_slist_append(t.headers, "Content-Type:");
    if (!has_expect) t.headers = curl_slist_append(t.headers, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
    if (!has_ua && options.send_user_agent) curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent.data());
    return {};
  }

  // The transfer's id, or 0 when it ended before it started.
  std::uint64_t start(HttpRequest req, net::any_io_executor caller, Handler handler) {
    net::any_io_executor tracked = net::prefer(caller, net::execution::outstanding_work.tracked);
    std::lock_guard lock(mu);
    if (closed) {
      complete(std::move(handler), std::move(tracked), Error{"HTTP client dropped"});
      return 0;
    }
    if (!multi) {
      complete(std::move(handler), std::move(tracked), Error{"curl_multi_init failed"});
      return 0;
    }
    if (!ex) {
      ex = caller;
      timer.emplace(caller);
      net::use_service<CurlClients>(net::query(caller, net::execution::context)).add(weak_from_this());
    }
    auto t = std::make_unique<Transfer>();
    t->id = next_id++;
    if (!spare.empty()) {
      t->easy = spare.back();
      spare.pop_back();
    } else {
      t->easy = curl_easy_init();
    }
    if (!t->easy) {
      complete(std::move(handler), std::move(tracked), Error{"curl_easy_init failed"});
      return 0;
    }
    if (Result<> ok = configure(*t, req); !ok) {
      recycle(*t);
      complete(std::move(handler), std::move(tracked), Error{ok.error()});
      return 0;
    }
    if (CURLMcode mc = curl_multi_add_handle(multi, t->easy); mc != CURLM_OK) {
      recycle(*t);
      complete(std::move(handler), std::move(tracked), Error{curl_multi_strerror(mc)});
      return 0;
    }
    net::cancellation_slot slot = handler->slot();
    if (slot.is_connected()) {
      slot.assign([w = weak_from_this(), id = t->id, bound = *ex](net::cancellation_type) {
        net::post(bound, [w, id] {
          if (auto me = w.lock()) me->cancel(id);
        });
      });
    }
    t->handler = std::move(handler);
    t->caller = std::move(tracked);
    if (t->stall.count() > 0) {
      t->last_data = std::chrono::steady_clock::now();
      t->stall_timer.emplace(*ex);
      watch_stall(*t);
    }
    const std::uint64_t id = t->id;
    transfers.emplace(id, std::move(t));
    settle();
    return id;
  }

  // Wakes when the transfer would have been silent for its whole stall
  // limit; a byte since then moves the wake-up on.
  void watch_stall(Transfer& t) {
    t.stall_timer->expires_at(t.last_data + t.stall);
    t.stall_timer->async_wait([w = weak_from_this(), id = t.id](boost::system::error_code ec) {
      if (ec) return;
      if (auto me = w.lock()) me->check_stall(id);
    });
  }

  void check_stall(std::uint64_t id) {
    std::lock_guard lock(mu);
    if (closed) return;
    auto it = transfers.find(id);
    if (it == transfers.end()) return;
    if (std::chrono::steady_clock::now() - it->second->last_data < it->second->stall) {
      try {
        watch_stall(*it->second);
      } catch (...) {
        // Unwatched, the transfer still ends at its total time-out.
      }
      return;
    }
    std::unique_ptr<Transfer> t = std::move(it->second);
    transfers.erase(it);
    curl_multi_remove_handle(multi, t->easy);
    recycle(*t);
    t->fault = Fault::stalled;
    complete(std::move(t->handler), std::move(t->caller), Error{fault_text(*t)});
    settle();
  }

  // The awaiting side gave up: the transfer leaves the multi handle, which
  // closes its connection (it cannot be reused mid-reply).
  void cancel(std::uint64_t id) {
    std::lock_guard lock(mu);
    auto it = transfers.find(id);
    if (it == transfers.end()) return;
    std::unique_ptr<Transfer> t = std::move(it->second);
    transfers.erase(it);
    curl_multi_remove_handle(multi, t->easy);
    recycle(*t);
    complete(std::move(t->handler), std::move(t->caller), Error{"request cancelled"});
    settle();
  }

  // The bound execution context is going away: its waits and pending
  // handlers die with it. The pool stays; a later request binds afresh.
  void detach() {
    std::lock_guard lock(mu);
    if (closed) return;
    for (auto& [id, t] : transfers) {
      curl_multi_remove_handle(multi, t->easy);
      recycle(*t);
    }
    transfers.clear();
    while (!sockets.empty()) forget(sockets.begin()->first);
    timer.reset();
    ex.reset();
  }

  void shutdown() {
    std::lock_guard lock(mu);
    if (closed) return;
    closed = true;
    std::vector<CURL*> easies;
    for (auto& [id, t] : transfers) {
      curl_multi_remove_handle(multi, t->easy);
      easies.push_back(t->easy);
      t->easy = nullptr;
      recycle(*t);
      complete(std::move(t->handler), std::move(t->caller), Error{"HTTP client dropped"});
    }
    transfers.clear();
    while (!sockets.empty()) forget(sockets.begin()->first);
    timer.reset();
    // The pool's idle connections are closed here, through on_close_socket.
    curl_multi_cleanup(multi);
    multi = nullptr;
    for (CURL* e : easies) curl_easy_cleanup(e);
    for (CURL* e : spare) curl_easy_cleanup(e);
    spare.clear();
  }
};

namespace {

void CurlClients::shutdown() {
  std::vector<std::weak_ptr<HttpClient::Impl>> clients;
  {
    std::lock_guard lock(mu_);
    clients.swap(clients_);
  }
  for (const auto& w : clients) {
    if (auto client = w.lock()) client->detach();
  }
}

}  // namespace

// The meeting point of a started request's end and its awaiting side:
// whichever comes second hands the reply over.
struct HttpStarted::State {
  std::mutex mu;
  std::optional<Result<HttpResponse>> result;  // the end came first
  HttpClient::Impl::Handler waiter;            // the wait came first
  net::any_io_executor waiter_ex;              // tracked
  std::weak_ptr<HttpClient::Impl> impl;
  std::uint64_t id = 0;
};

namespace {

// The transfer's handler of a started request.
class StartedCompletion final : public Completion {
 public:
  explicit StartedCompletion(std::shared_ptr<HttpStarted::State> state) : state_(std::move(state)) {}
  // Never run: the transfer was dropped with its context, and so is the wait.
  ~StartedCompletion() override {
    if (done_) return;
    HttpClient::Impl::Handler waiter;
    {
      std::lock_guard lock(state_->mu);
      waiter = std::move(state_->waiter);
    }
  }
  net::cancellation_slot slot() override { return {}; }
  void operator()(Result<HttpResponse> result) override {
    done_ = true;
    std::unique_lock lock(state_->mu);
    if (!state_->waiter) {
      state_->result.emplace(std::move(result));
      return;
    }
    HttpClient::Impl::Handler waiter = std::move(state_->waiter);
    net::any_io_executor ex = std::move(state_->waiter_ex);
    lock.unlock();
    HttpClient::Impl::complete(std::move(waiter), std::move(ex), std::move(result));
  }

 private:
  std::shared_ptr<HttpStarted::State> state_;
  bool done_ = false;
};

}  // namespace

HttpClient::HttpClient(std::optional<ProxySetting> proxy, HttpOptions options)
    : impl_(std::make_shared<Impl>(std::move(proxy), std::move(options))) {}

HttpClient::~HttpClient() { impl_->shutdown(); }

namespace {

// Starts a transfer once the awaiting coroutine has suspended. A named type,
// not a lambda: g++ 12 destroys the captures of a lambda temporary inside a
// co_await expression twice.
struct StartTransfer {
  std::shared_ptr<HttpClient::Impl> impl;  // keeps the pool alive while the caller waits

  template <class H>
  void operator()(H handler, HttpRequest request) const {
    net::any_io_executor caller = net::get_associated_executor(handler);
    impl->start(std::move(request), std::move(caller), std::make_unique<CompletionOf<H>>(std::move(handler)));
  }
};

}  // namespace

// Not a coroutine itself: the awaitable comes straight from async_initiate,
// so no temporary of ours lives inside a co_await.
net::awaitable<Result<HttpResponse>> HttpClient::send(HttpRequest request) {
  return net::async_initiate<const net::use_awaitable_t<>, void(Result<HttpResponse>)>(
      StartTransfer{impl_}, net::use_awaitable, std::move(request));
}

HttpStarted HttpClient::start(HttpRequest request, net::any_io_executor ex) {
  HttpStarted started;
  started.state_ = std::make_shared<HttpStarted::State>();
  started.state_->impl = impl_;
  const std::uint64_t id =
      impl_->start(std::move(request), std::move(ex), std::make_unique<StartedCompletion>(started.state_));
  std::lock_guard lock(started.state_->mu);
  started.state_->id = id;
  return started;
}

namespace {

struct AwaitStarted {
  template <class H>
  void operator()(H handler, std::shared_ptr<HttpStarted::State> state) const {
    net::any_io_executor ex =
        net::prefer(net::get_associated_executor(handler), net::execution::outstanding_work.tracked);
    HttpClient::Impl::Handler waiter = std::make_unique<CompletionOf<H>>(std::move(handler));
    if (!state) {
      HttpClient::Impl::complete(std::move(waiter), std::move(ex), Error{"no request started"});
      return;
    }
    std::unique_lock lock(state->mu);
    if (state->result) {
      Result<HttpResponse> result = std::move(*state->result);
      state->result.reset();
      lock.unlock();
      HttpClient::Impl::complete(std::move(waiter), std::move(ex), std::move(result));
      return;
    }
    net::cancellation_slot slot = waiter->slot();
    if (slot.is_connected()) {
      slot.assign([w = state->impl, id = state->id, to = ex](net::cancellation_type) {
        net::post(to, [w, id] {
          if (auto me = w.lock()) me->cancel(id);
        });
      });
    }
    state->waiter = std::move(waiter);
    state->waiter_ex = std::move(ex);
  }
};

}  // namespace

net::awaitable<Result<HttpResponse>> HttpClient::reply(HttpStarted started) {
  return net::async_initiate<const net::use_awaitable_t<>, void(Result<HttpResponse>)>(
      AwaitStarted{}, net::use_awaitable, std::move(started.state_));
}

bool is_body_limit_error(std::string_view error) { return error.starts_with("reply body larger than "); }

std::shared_ptr<HttpClient> http_client(std::optional<ProxySetting> proxy) {
  HttpOptions options;
  if (const char* ca = std::getenv("VANTREL_CA_FILE"); ca && *ca) options.ca_file = ca;
  return std::make_shared<HttpClient>(std::move(proxy), std::move(options));
}

std::shared_ptr<HttpClient> http_client_for(std::string_view venue_id) {
  return http_client(proxy_for(venue_id));
}

net::awaitable<Result<json::value>> get_json(HttpClient& client, HttpRequest request) {
  Result<HttpResponse> reply = co_await client.send(std::move(request));
  if (!reply) co_return Error{reply.error()};
  co_return parse_json_body(reply->body);
}

net::awaitable<Result<json::value>> get_json(PreparedRequest prepared) {
  if (!prepared.client) co_return Error{"no HTTP client"};
  co_return co_await get_json(*prepared.client, std::move(prepared.request));
}
