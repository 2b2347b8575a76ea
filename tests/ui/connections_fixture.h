// The connections tab and the connection form over a screen state of their
// own: a temporary settings folder with a cheap vault, an in-memory log and
// a clipboard the test fills. Nothing here starts a task or a feed: the tab
// only raises requests.
#pragma once

#include "keys/vault.h"
#include "shell/lang.h"
#include "shell/log.h"
#include "support/temp_dir.h"
#include "ui/screen_state.h"
#include "ui/theme.h"
#include "ui/clipboard.h"
#include "ui/connections_tab.h"
#include "ui/headless_gui.h"
#include "ui/widget_driver.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace conntest {

inline constexpr KdfCost kCheap{256, 1};
inline const std::string kMaster = "correct-horse-1";

struct EnglishScope {
  explicit EnglishScope(bool on) : old(is_english()) { set_english(on); }
  ~EnglishScope() { set_english(old); }
  bool old;
};

class HeldClipboard final : public Clipboard {
 public:
  std::optional<std::string> text() override { return held; }
  void set_text(std::string_view t) override { held = std::string(t); }
  std::optional<std::string> held;
};

enum class VaultAt { none, locked, unlocked };

class ConnectionsScreen {
 public:
  explicit ConnectionsScreen(float height = 1400) : gui(1400, height) {
    s.log = &log;
    s.theme = default_theme();  // the colours the window draws with; all zeros would prove nothing
    s.settings_dir = dir.path();
    vault = std::make_unique<KeyVault>(dir.path() / "keys.vault", kCheap);
    s.vault = vault.get();
    auto owned = std::make_unique<HeldClipboard>();
    clipboard = owned.get();
    s.clipboard = std::move(owned);
  }

  void make_vault(VaultAt at) {
    if (at == VaultAt::none) return;
    ASSERT_TRUE(vault->set_master_password(kMaster).ok());
    if (at == VaultAt::unlocked) return;
    vault = std::make_unique<KeyVault>(dir.path() / "keys.vault", kCheap);
    s.vault = vault.get();
    ASSERT_EQ(vault->state(), VaultState::locked);
  }

  Connection& add(std::uint32_t id, std::string venue, bool enabled = false, bool view_only = false) {
    Connection c;
    c.id = id;
    c.exchange = std::move(venue);
    c.name = "acc" + std::to_string(id);
    c.enabled = enabled;
    c.view_only = view_only;
    c.color = {140, 214, 120};
    s.connections.push_back(c);
    return s.connections.back();
  }

  // The driver over the whole tab.
  WidgetDriver& tab() {
    driver.emplace(gui, [this] { connections_section(s); });
    driver->frame(2);
    return *driver;
  }

  // The driver over the form of the first connection alone.
  WidgetDriver& form() {
    driver.emplace(gui, [this] {
      need_master_password = false;
      connection_settings_form(s, s.connections.front(), need_master_password);
      if (need_master_password) ++master_password_asks;
    });
    driver->frame(2);
    return *driver;
  }

  bool logged(const std::string& fragment) const {
    for (const std::string& l : log.lines())
      if (l.find(fragment) != std::string::npos) return true;
    return false;
  }
  std::string log_text() const {
    std::string out;
    for (const std::string& l : log.lines()) out += l + "\n";
    return out;
  }

  test_support::TempDir dir{"vantrel-connections"};
  std::unique_ptr<KeyVault> vault;
  HeadlessGui gui;
  AppLog log;
  ScreenState s;
  HeldClipboard* clipboard = nullptr;
  std::optional<WidgetDriver> driver;
  bool need_master_password = false;
  int master_password_asks = 0;
};

}  // namespace conntest
