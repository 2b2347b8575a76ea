#include "support/real_proxy.h"

#include "support/test_cert.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace mock {
namespace {

std::uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool accepts(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

int spawn(const std::vector<std::string>& argv) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

void wait_until_up(RealProxy& p, int pid, std::uint16_t port, const char* what) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (accepts(port)) return;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  (void)p;
  throw std::runtime_error(std::string(what) + " did not start on port " + std::to_string(port));
}

}  // namespace

RealProxy::~RealProxy() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

std::string RealProxy::url() const {
  std::string scheme = kind_ == ProxyKind::socks5 ? "socks5://" : "http://";
  std::string auth = user_.empty() ? "" : user_ + ":" + pass_ + "@";
  return scheme + auth + "127.0.0.1:" + std::to_string(port_);
}

ProxySetting RealProxy::setting() const {
  ProxySetting s;
  s.id = 1;
  s.name = "test";
  s.host = "127.0.0.1";
  s.port = port_;
  s.user = user_;
  s.password = pass_;
  s.kind = kind_;
  return s;
}

std::unique_ptr<RealProxy> start_tinyproxy(std::string user, std::string pass) {
  std::unique_ptr<RealProxy> p(new RealProxy());
  p->kind_ = ProxyKind::http;
  p->user_ = std::move(user);
  p->pass_ = std::move(pass);
  p->port_ = free_port();
  char tmpl[] = "/tmp/vantrel-tinyproxy-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("tinyproxy: no temporary folder");
  p->dir_ = tmpl;
  std::string conf = p->dir_ + "/tinyproxy.conf";
  {
    std::ofstream out(conf);
    out << "Port " << p->port_ << "\n"
        << "Listen 127.0.0.1\n"
        << "Timeout 30\n"
        << "MaxClients 64\n"
        << "LogLevel Critical\n"
        << "Allow 127.0.0.1\n";
    // No ConnectPort line: CONNECT may reach any port (the mock's is random).
    if (!p->user_.empty()) out << "BasicAuth " << p->user_ << " " << p->pass_ << "\n";
    if (geteuid() == 0) out << "User nobody\nGroup nogroup\n";
  }
  p->pid_ = spawn({"tinyproxy", "-d", "-c", conf});
  wait_until_up(*p, p->pid_, p->port_, "tinyproxy");
  return p;
}

std::unique_ptr<RealProxy> start_microsocks(std::string user, std::string pass) {
  std::unique_ptr<RealProxy> p(new RealProxy());
  p->kind_ = ProxyKind::socks5;
  p->user_ = std::move(user);
  p->pass_ = std::move(pass);
  p->port_ = free_port();
  std::vector<std::string> argv = {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(p->port_)};
  if (!p->user_.empty()) {
    argv.insert(argv.end(), {"-u", p->user_, "-P", p->pass_});
  }
  p->pid_ = spawn(argv);
  wait_until_up(*p, p->pid_, p->port_, "microsocks");
  return p;
}

std::unique_ptr<RealProxy> start_nghttpd(const std::string& docroot) {
  std::unique_ptr<RealProxy> p(new RealProxy());
  p->port_ = free_port();
  char tmpl[] = "/tmp/vantrel-nghttpd-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("nghttpd: no temporary folder");
  p->dir_ = tmpl;
  Result<TestCert> cert = make_test_cert("localhost");
  if (!cert.ok()) throw std::runtime_error("nghttpd: " + cert.error());
  std::ofstream(p->dir_ + "/key.pem") << cert->key_pem;
  std::ofstream(p->cert_file()) << cert->cert_pem;
  p->pid_ = spawn({"nghttpd", "--address=127.0.0.1", "--htdocs=" + docroot, std::to_string(p->port_),
                   p->dir_ + "/key.pem", p->cert_file()});
  wait_until_up(*p, p->pid_, p->port_, "nghttpd");
  return p;
}

}  // namespace mock
