// Venue hosts are settings. Every URL the program builds passes through
// resolve_url, which rewrites a default base ("wss://fstream.binance.com") to
// the replacement that endpoints.json in the settings folder gives for it
// ("ws://127.0.0.1:9001"), path and query kept. That is how the tests reach
// the loopback mock venue and how a user points the terminal at a test network.
// A base with its scheme's default port written out is the same base as the
// one without it (wss://ws.okx.com:443 = wss://ws.okx.com), in the file and in
// the URLs the code builds, whichever way either spells it.
#pragma once

#include "shell/result.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class Endpoints {
 public:
  Endpoints() = default;

  // Reads the JSON object text of endpoints.json: base → replacement base.
  // A base is a scheme, a host and an optional port, no path. Both sides
  // are kept without their scheme's default port.
  static Result<Endpoints> parse(std::string_view text);

  // `url` with its base replaced when the base is listed; unchanged otherwise.
  std::string resolve(std::string_view url) const;

  bool empty() const { return map_.empty(); }

 private:
  std::map<std::string, std::string, std::less<>> map_;
};

// The base of a URL: "scheme://host[:port]", lower-cased, without the path.
std::string url_base(std::string_view url);

// url_base without the scheme's default port (443 for https and wss, 80 for
// http and ws): the form in which two spellings of one base compare equal.
std::string canonical_base(std::string_view url);

// Loads "<settings>/endpoints.json" once. No file: the real hosts. An
// unreadable file: one line on the error stream, the real hosts.
std::shared_ptr<const Endpoints> endpoints();

// Replaces the process-wide table (tests, and a reload after the user edits it).
void set_endpoints(Endpoints e);

// endpoints()->resolve(url).
std::string resolve_url(std::string_view url);
