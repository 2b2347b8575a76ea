/*
 * Builds the shared states of the maker services and starts one coroutine per service on the given
 * executor. load_maker_states comes first, since start_maker_loops hands the pointers it filled to
 * the loops. The loops share one stop flag and one completion handler, loop_ended.
 */
#include "services/maker_states.h"

#include "services/account.h"
#include "services/community.h"
#include "services/notices.h"
#include "services/support_chat.h"
#include "services/update_check.h"
#include "services/update_install.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <cstdio>
#include <exception>

namespace {

// A loop lets nothing escape by design; should it, one line on the error
// stream and the loop is over (the runtime goes on).
void loop_ended(std::exception_ptr e) {
  // A loop that returns normally, as after a stop, arrives here with a null pointer, which must
  // not be rethrown.
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    std::fprintf(stderr, "maker services: loop failed: %s\n", x.what());
  } catch (...) {
    std::fprintf(stderr, "maker services: loop failed\n");
  }
}

}  // namespace

MakerStates load_maker_states(platform::CredentialStore& store) {
  MakerStates s;
  s.account = load_account_session(store);
  s.community = community_rooms();
  s.support = load_chat_store();
  s.notices = load_seen_notices();
  s.update = std::make_shared<UpdateState>();
  return s;
}

void start_maker_loops(const MakerStates& s, net::any_io_executor ex, LoopStopPtr stop) {
  // Runs on the calling thread before update_check_loop is spawned.
  remove_old_exe();
  net::co_spawn(ex, update_check_loop(s.update, stop), loop_ended);
  net::co_spawn(ex, support_chat_poll_loop(s.support, stop), loop_ended);
  net::co_spawn(ex, fetch_notices(s.notices, stop), loop_ended);
  // Takes the account state too, because polling depends on the user being signed in.
  net::co_spawn(ex, community_poll_loop(s.community, s.account, stop), loop_ended);
  net::co_spawn(ex, account_session_loop(s.account, stop), loop_ended);
}
