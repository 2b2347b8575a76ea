// The one way a refresh task changes a shared list of per-connection
// entries (open orders, positions): the connection's entries out, the new
// ones in, in one step under the list's lock.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// A refresh of one connection: every entry of `connection` is replaced by
// `fresh`, in the order given; entries of other connections stay where they
// are. Runs under the list's lock (SharedSlot::edit), so no reader ever
// sees half a replacement.
template <class T>
void replace_connection_entries(std::vector<T>& list, std::uint32_t connection, std::vector<T> fresh) {
  std::erase_if(list, [connection](const T& e) { return e.connection == connection; });
  for (T& e : fresh) {
    e.connection = connection;
    list.push_back(std::move(e));
  }
}
