#include "venues/borvex_hosts.h"

#include "shell/endpoints.h"
#include "shell/lang.h"

#include <fmt/format.h>

namespace {

std::string_view host_of(std::string_view base) {
  const std::size_t scheme = base.find("://");
  std::string_view host = scheme == std::string_view::npos ? base : base.substr(scheme + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos && !host.ends_with(']'))
    host = host.substr(0, colon);
  while (host.ends_with('.')) host.remove_suffix(1);
  return host;
}

}  // namespace

bool is_placeholder_base(std::string_view base) {
  const std::string lower = url_base(base);
  const std::string_view host = host_of(lower.empty() ? base : std::string_view(lower));
  return host == "invalid" || host.ends_with(".invalid");
}

std::optional<std::string> borvex_host_refusal(std::string_view base) {
  if (!is_placeholder_base(base)) return std::nullopt;
  const std::string from = canonical_base(base);
  if (canonical_base(endpoints()->resolve(from)) != from) return std::nullopt;
  return fmt::format(fmt::runtime(tr("Borvex: адрес не задан — укажи его в endpoints.json ({})")), from);
}

std::string borvex_web_origin() { return canonical_base(endpoints()->resolve(kBorvexWebOrigin)); }
