/*
 * Keeps one immutable options record behind a mutex and hands out shared pointers to it; a change
 * replaces the whole record.
 */
#include "services/options.h"

#include "platform/exe_path.h"
#include "services/build_settings.h"

#include <mutex>
#include <utility>

const std::string_view kDefaultMakerBase = kBuildMakerBase;
const std::string_view kDefaultReleaseKey = kBuildReleaseKey;

ServicesOptions default_services_options() {
  ServicesOptions o;
  o.exe_path = platform::running_exe_path();
  return o;
}

namespace {

std::mutex g_mu;
std::shared_ptr<const ServicesOptions> g_options;

}  // namespace

std::shared_ptr<const ServicesOptions> services_options() {
  std::lock_guard lock(g_mu);
  // Built on first use under the lock, so threads racing here share one record, and one set
  // earlier is not overwritten.
  if (!g_options) g_options = std::make_shared<const ServicesOptions>(default_services_options());
  return g_options;
}

void set_services_options(ServicesOptions options) {
  auto next = std::make_shared<const ServicesOptions>(std::move(options));
  std::lock_guard lock(g_mu);
  g_options = std::move(next);
}
