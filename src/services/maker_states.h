// The five shared states of the maker services as the window holds them, and
// their start-up: built in this order (account, community, support chat,
// notices, update), then the old program file of an earlier update removed,
// then the five loops started on the runtime (update check, support chat,
// notices, community, account session). The loops end when the flag rises;
// no console mode starts them.
#pragma once

#include "services/loop_stop.h"

#include <boost/asio/any_io_executor.hpp>

#include <memory>

namespace net = boost::asio;

namespace platform {
class CredentialStore;
}

struct AccountState;
struct CommunityState;
struct SupportChatState;
struct NoticesState;
struct UpdateState;

struct MakerStates {
  std::shared_ptr<AccountState> account;
  std::shared_ptr<CommunityState> community;
  std::shared_ptr<SupportChatState> support;
  std::shared_ptr<NoticesState> notices;
  std::shared_ptr<UpdateState> update;
};

// The states in start-up order: load_account_session (the store is called
// here, on the starting thread), community_rooms, load_chat_store,
// load_seen_notices and a fresh UpdateState. `store` outlives them.
MakerStates load_maker_states(platform::CredentialStore& store);

// remove_old_exe, then update_check_loop, support_chat_poll_loop,
// fetch_notices, community_poll_loop and account_session_loop spawned on
// `ex` in that order, each stopped by `stop`.
void start_maker_loops(const MakerStates& states, net::any_io_executor ex, LoopStopPtr stop);
