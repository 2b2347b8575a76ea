#include "keys/ids.h"

#include "keys/credentials.h"
#include "keys/proxy_secrets.h"
#include "keys_files.h"
#include "support/failing_writes.h"
#include "support/temp_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace keys_test;
using testing::HasSubstr;

namespace {

Connection connection(std::uint32_t id) {
  Connection c;
  c.id = id;
  c.exchange = "binance_usdm";
  return c;
}

ProxySetting proxy(std::uint32_t id) {
  ProxySetting p;
  p.id = id;
  p.host = "127.0.0.1";
  return p;
}

TEST(NewIds, ADeletedConnectionsIdNeverComesBack) {
  fs::path dir = fresh_dir("ids");
  fs::path marks = dir / "ids.json";
  KeyVault vault(dir / "keys.vault", kCheap);
  ASSERT_TRUE(vault.set_master_password(kPassword).ok());

  std::vector<Connection> list;
  Result<std::uint32_t> first = next_connection_id(list, vault, marks);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, 1u);
  // Connection 2 was never handed out here (an older connections.json had
  // it); saving the list is enough to keep its id taken.
  list = {connection(1), connection(2)};
  ASSERT_TRUE(save_connections(list, dir / "connections.json").ok());
  ASSERT_TRUE(store_connection_keys(2, "old-key", "old-secret", "", vault).ok());

  // Connection 2 is deleted while the vault is closed: its keys stay behind.
  KeyVault closed(dir / "keys.vault", kCheap);
  ASSERT_TRUE(delete_connection_keys(2, closed).ok());  // nothing can be done closed
  list.pop_back();
  Result<std::uint32_t> next = next_connection_id(list, closed, marks);
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(*next, 3u);  // the largest id plus one would be 2, and inherit old-key
  ASSERT_TRUE(closed.unlock(kPassword).ok());
  EXPECT_FALSE(load_connection_keys(*next, closed));

  // With the vault open, ids its names carry count too, even without a mark.
  fs::remove(marks);
  ASSERT_TRUE(store_connection_keys(9, "k", "s", "", closed).ok());
  EXPECT_EQ(*next_connection_id({connection(1)}, closed, marks), 10u);
  EXPECT_EQ(*next_connection_id({connection(1)}, closed, marks), 11u);  // handed out once

  // Proxies keep their own count, raised by the vault's names and by saves.
  ASSERT_TRUE(closed.set("proxy-4-pass", "pw").ok());
  EXPECT_EQ(*next_proxy_id({proxy(1)}, closed, marks), 5u);
  EXPECT_EQ(*next_proxy_id({}, closed, marks), 6u);
  ASSERT_TRUE(save_proxies({proxy(20)}, closed, dir / "proxies.json").ok());
  ASSERT_TRUE(save_proxies({}, closed, dir / "proxies.json").ok());
  KeyVault locked(dir / "keys.vault", kCheap);
  EXPECT_EQ(*next_proxy_id({}, locked, marks), 21u);
  EXPECT_EQ(*next_connection_id({}, locked, marks), 12u);
}

TEST(NewIds, AnIdThatCannotBeRecordedIsNotHandedOut) {
  fs::path dir = fresh_dir("ids_fail");
  fs::path marks = dir / "ids.json";
  KeyVault vault(dir / "keys.vault", kCheap);

  {
    test_support::FailingWrites full;
    Result<std::uint32_t> r = next_connection_id({}, vault, marks);
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error(), HasSubstr(std::strerror(EFBIG)));
  }

  // The last id is never wrapped round to an old one.
  Result<std::uint32_t> full = next_connection_id({connection(4294967295u)}, vault, marks);
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error(), "все номера заняты");

  // A damaged mark file: the list still counts.
  for (const char* text : {"not json", "[]", R"({"connection":"7"})", R"({"connection":99999999999})"}) {
    SCOPED_TRACE(text);
    put(marks, text);
    EXPECT_EQ(*next_connection_id({connection(3)}, vault, marks), 4u);
  }
  EXPECT_FALSE(next_connection_id({}, vault, std::nullopt).ok());
}

}  // namespace
