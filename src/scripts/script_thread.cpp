#include "scripts/script_thread.h"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace {

// The longest prefix of `text` within `bytes` that ends on a character
// boundary: a cut never leaves the lead byte of a character without its
// continuation bytes.
std::string cut_utf8(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return std::string(text);
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

}  // namespace

std::string script_thread_name(std::string_view script_name) {
  std::string full = "script ";
  full += script_name;
  return cut_utf8(full, kThreadNameBytes);
}

Result<> start_named_thread(std::string_view name, std::function<void()> body) {
  std::string cut = cut_utf8(name, kThreadNameBytes);
  try {
    std::thread t([cut = std::move(cut), body = std::move(body)] {
      pthread_setname_np(pthread_self(), cut.c_str());
      body();
    });
    t.detach();
  } catch (const std::system_error& e) {
    return Error{e.code().message()};
  }
  return {};
}
