// Venue metadata that connecting loads into a futures session: the edgeX
// getMetaData record and the ApexOmni configuration. Plain values: the
// session keeps each behind its own lock and hands out copies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One contract of edgeX's contractList.
struct EdgexContract {
  std::string contract_id;
  std::string contract_name;  // the terminal's symbol, "BTCUSD"
  // "resolution" read as an integer, hexadecimal after "0x"; 0 when it does not read.
  __int128 resolution = 0;
  std::string tick_size = "0.1";
  // The larger of the default taker and maker rates; 0.001 when neither is positive.
  double fee_rate = 0.001;
};

struct EdgexMetadata {
  std::uint64_t chain_id = 0;    // global.nativeChainId, else global.chainId
  std::string contract_address;  // the verifying contract of order signatures
  std::string collateral_coin_id;
  __int128 collateral_resolution = 0;
  std::vector<EdgexContract> contracts;  // in reply order
};

// What an edgeX order signature needs of the metadata, for one contract: the
// chain and collateral values without the whole contract list.
struct EdgexOrderMeta {
  std::uint64_t chain_id = 0;
  std::string contract_address;
  std::string collateral_coin_id;
  __int128 collateral_resolution = 0;
  EdgexContract contract;
};

// One perpetual contract of ApexOmni's public symbol list.
struct ApexSymbol {
  std::string cross_symbol;  // "crossSymbolName", the terminal's name: "BTCUSDT"
  std::string symbol;        // "symbol", ApexOmni's own on the wire: "BTC-USDT"
  std::uint64_t l2_pair_id = 0;
  std::string tick_size;
};

struct ApexConfig {
  std::vector<ApexSymbol> symbols;  // in reply order
  std::string account_id;           // "id" of the signed account reply
  double taker_fee_rate = 0;
  double maker_fee_rate = 0;
  // "decimals" of the "USDT" asset; 18 when the list has none.
  std::uint32_t collateral_decimals = 18;
};
