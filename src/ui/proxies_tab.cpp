/*
 * Draws the proxy list and its editor and carries out what the user clicked. Drawing only collects
 * requests in ProxyListRequests; proxies_section acts on them after the list has been walked, so
 * the list is not changed while it is iterated. Submitting goes through proxy_from_editor into the
 * screen's list, then to disk and the vault, and the saved proxy is checked straight away. Checks
 * run as coroutines that meet the frame only in the shared check map, where a run number per proxy
 * id decides whose text counts.
 */
#include "ui/proxies_tab.h"

#include "keys/connection.h"
#include "keys/credentials.h"
#include "keys/ids.h"
#include "keys/proxy_secrets.h"
#include "net/proxy_check.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "ui/connecting.h"
#include "ui/screen_state.h"
#include "ui/widgets.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <charconv>
#include <utility>

namespace {

constexpr float kLabelWidth = 110.f;
constexpr float kFieldWidth = 260.f;
constexpr float kButtonWidth = 140.f;
constexpr float kButtonHeight = 28.f;

// `fallback` is called only when the screen has no settings folder of its own, so a screen with
// one keeps its files inside it.
std::optional<std::filesystem::path> settings_file(const ScreenState& s, std::string_view name,
                                                   std::optional<std::filesystem::path> (*fallback)()) {
  if (s.settings_dir) return *s.settings_dir / name;
  return fallback();
}

// An unset kind reads as HTTP, matching load_proxy_editor, which turns unset into http.
std::string_view kind_text(ProxyKind kind) {
  switch (kind) {
    case ProxyKind::socks5:
      return "SOCKS5";
    case ProxyKind::https:
      return "HTTPS";
    case ProxyKind::unset:
    case ProxyKind::http:
      break;
  }
  return "HTTP";
}

// The width is a minimum: a label wider than the button, as a translation may be, stretches it by
// its text plus the padding on both sides. The copy supplies the terminating zero that ImGui needs
// and a string_view does not promise.
bool sized_button(std::string_view label) {
  const std::string text(label);
  const float w = std::max(kButtonWidth, ImGui::CalcTextSize(text.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x);
  return ImGui::Button(text.c_str(), ImVec2(w, kButtonHeight));
}

bool small_button(std::string_view label) {
  const std::string text(label);
  return ImGui::Button(text.c_str());
}

// The visible label is drawn apart from the input, whose "##" id shows no text. The id therefore
// stays the same when the interface language changes the label.
void field(std::string_view label, const char* id, std::string& text, ImGuiInputTextFlags flags = 0) {
  ImGui::AlignTextToFramePadding();
  text_label(label);
  ImGui::SameLine(kLabelWidth);
  ImGui::SetNextItemWidth(kFieldWidth);
  ImGui::InputText(id, &text, flags);
}

void kind_field(ProxyEditor& e) {
  ImGui::AlignTextToFramePadding();
  text_label(tr("Тип"));
  ImGui::SameLine(kLabelWidth);
  ImGui::SetNextItemWidth(kFieldWidth);
  const std::string preview(kind_text(e.kind));
  if (!ImGui::BeginCombo("##proxy_kind", preview.c_str())) return;
  // HTTPS is not offered, but a proxy that already has it shows it as the preview and keeps it
  // until another kind is picked. Comparing texts instead of kinds marks HTTP as selected for
  // unset too.
  for (ProxyKind k : {ProxyKind::http, ProxyKind::socks5}) {
    const std::string label(kind_text(k));
    if (ImGui::Selectable(label.c_str(), kind_text(e.kind) == kind_text(k))) e.kind = k;
  }
  ImGui::EndCombo();
}

// One proxy: its caption, its three buttons, then the last check.
void proxy_row(const ProxySetting& p, const ProxyCheckMap& checks, const Theme& theme, ProxyListRequests& out) {
  // The buttons carry the same labels in every row; the proxy id on the ID stack keeps their ImGui
  // ids apart.
  ImGui::PushID(static_cast<int>(p.id));
  std::string caption = proxy_summary(p);
  if (!p.user.empty()) caption += fmt::format(" · {}", p.user);
  ImGui::AlignTextToFramePadding();
  text_label(caption);
  auto check = checks.find(p.id);
  const bool running = check != checks.end() && check->second.running;
  ImGui::SameLine();
  // The button call stands first in the condition because it also draws the button. With the test
  // of `out` in front, later rows would lose theirs once a request was set. The first request of
  // each kind wins.
  if (small_button(tr("Изменить")) && !out.edit) out.edit = p;
  ImGui::SameLine();
  if (filled_button(tr("Проверить"), theme[AppColor::button], !running) && !out.check) out.check = p;
  ImGui::SameLine();
  if (small_button(tr("Удалить")) && !out.remove) out.remove = p.id;
  if (running)
    text_label(tr("проверяю…"), theme[AppColor::text_weak]);
  else if (check != checks.end() && !check->second.text.empty())
    text_label(check->second.text, theme[AppColor::text_weak]);
  ImGui::PopID();
  ImGui::Dummy(ImVec2(0.f, 4.f));
}

}  // namespace

void save_proxy_list(ScreenState& s) {
  Result<> saved = save_proxies(s.proxies, screen_vault(s), settings_file(s, "proxies.json", &proxies_path));
  if (!saved.ok()) screen_log(s, tr_format("прокси не сохранены: {}", saved.error()));
}

std::string proxy_summary(const ProxySetting& p) {
  return fmt::format("{} · {} {}:{}", p.name, kind_text(p.kind), p.host, p.port);
}

// The length limit counts digits after the "+", leading zeros included: "+8080" gives 8080 and
// "00080" gives 80, while "000080" is refused for its six characters. Five digits reach at most
// 99999, which fits `value`, so only the 65535 test is needed after from_chars.
std::optional<std::uint16_t> parse_proxy_port(std::string_view text) {
  std::string_view t = trim(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.size() > 5) return std::nullopt;
  if (!std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  unsigned value = 0;
  std::from_chars(t.data(), t.data() + t.size(), value);
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

Result<ProxySetting> proxy_from_editor(const ProxyEditor& e) {
  const std::string_view host = trim(e.host);
  std::optional<std::uint16_t> port = parse_proxy_port(e.port);
  if (host.empty() || !port) return Error{std::string(tr("нужны адрес и порт (число)"))};
  ProxySetting p;
  p.id = e.editing ? e.edited_id : 0;
  const std::string_view name = trim(e.name);
  p.name = std::string(name.empty() ? host : name);
  p.kind = e.kind;
  p.host = std::string(host);
  p.port = *port;
  p.user = std::string(trim(e.user));
  // Not trimmed like the other texts, since spaces can belong to a password.
  p.password = e.password;
  return p;
}

void clear_proxy_editor(ProxyEditor& e) { e = ProxyEditor{}; }

void load_proxy_editor(ProxyEditor& e, const ProxySetting& p) {
  e.name = p.name;
  e.kind = p.kind == ProxyKind::unset ? ProxyKind::http : p.kind;
  e.host = p.host;
  e.port = std::to_string(p.port);
  e.user = p.user;
  e.password = p.password;
  e.error.clear();
  e.editing = true;
  e.edited_id = p.id;
}

bool proxy_form_buttons(ProxyEditor& e, const Theme& theme) {
  bool submit = false;
  if (sized_button(e.editing ? tr("Сохранить") : tr("Добавить"))) {
    e.error.clear();
    submit = true;
  }
  if (e.editing) {
    ImGui::SameLine();
    // Cancelling also empties the error and the editing flag, so no error is drawn below and the
    // next frame shows the add form.
    if (sized_button(tr("Отмена"))) {
      clear_proxy_editor(e);
      submit = false;
    }
  }
  if (!e.error.empty()) text_label(e.error, theme[AppColor::error]);
  return submit;
}

ProxyListRequests proxy_list_rows(const std::vector<ProxySetting>& list, const ProxyCheckMap& checks,
                                  ProxyEditor& e, const Theme& theme, const UiFonts* fonts) {
  ProxyListRequests out;
  if (list.empty()) text_label(tr("прокси ещё не добавлены"), theme[AppColor::text_weak]);
  for (const ProxySetting& p : list) proxy_row(p, checks, theme, out);

  section_separator(theme);
  {
    TextSize heading(fonts, kHeadingTextPx);
    text_label(e.editing ? tr("Изменение прокси") : tr("Новый прокси"));
  }
  field(tr("Название"), "##proxy_name", e.name);
  kind_field(e);
  field(tr("Адрес"), "##proxy_host", e.host);
  field(tr("Порт"), "##proxy_port", e.port);
  field(tr("Логин"), "##proxy_user", e.user);
  field(tr("Пароль"), "##proxy_pass", e.password, ImGuiInputTextFlags_Password);
  ImGui::Dummy(ImVec2(0.f, 4.f));
  out.submit = proxy_form_buttons(e, theme);
  return out;
}

ProxySubmit submit_proxy_editor(ScreenState& s) {
  ProxyEditor& e = s.proxies_tab.editor;
  Result<ProxySetting> built = proxy_from_editor(e);
  if (!built.ok()) {
    e.error = built.error();
    return {};
  }
  ProxySetting p = std::move(built).value();
  KeyVault& vault = screen_vault(s);
  // Only a new proxy draws an id. An edited one keeps its own, which connections store in their
  // `proxy` field, so they stay tied to it.
  if (!e.editing) {
    Result<std::uint32_t> id = next_proxy_id(s.proxies, vault, settings_file(s, "ids.json", &id_marks_path));
    if (!id.ok()) {
      e.error = id.error();
      return {};
    }
    p.id = *id;
  }
  // An edited proxy is replaced in place and keeps its position in the list; a new id finds no
  // match and is appended.
  auto same = std::find_if(s.proxies.begin(), s.proxies.end(), [&](const ProxySetting& q) { return q.id == p.id; });
  if (same != s.proxies.end())
    *same = p;
  else
    s.proxies.push_back(p);
  clear_proxy_editor(e);

  ProxySubmit out;
  // Reads the password from `p`, because the editor has just been emptied. `p` is moved into the
  // result only after this, and the list holds its own copy.
  out.need_master_password = !p.password.empty() && vault.state() != VaultState::unlocked;
  save_proxy_list(s);
  out.saved = std::move(p);
  return out;
}

void delete_proxy(ScreenState& s, std::uint32_t id) {
  std::erase_if(s.proxies, [id](const ProxySetting& p) { return p.id == id; });
  // A check still running for this proxy then finds no entry when it ends and discards its text.
  s.proxies_tab.checks->edit([id](ProxyCheckMap& m) { m.erase(id); });
  // Left open, the editor would still hold the deleted id, and saving it would append the proxy
  // again under that id.
  if (s.proxies_tab.editor.editing && s.proxies_tab.editor.edited_id == id) clear_proxy_editor(s.proxies_tab.editor);
  Result<> removed = screen_vault(s).remove(proxy_secret_name(id));
  if (!removed.ok()) screen_log(s, tr_format("пароль прокси не удалён: {}", removed.error()));
  for (Connection& c : s.connections) {
    if (c.proxy != id) continue;
    c.proxy.reset();
    c.proxy_on = false;
  }
  save_proxy_list(s);
  Result<> saved = save_connections(s.connections, settings_file(s, "connections.json", &connections_path));
  if (!saved.ok()) screen_log(s, saved.error());
}

// Each start raises the run number of the id. If run 1 is still going when a changed proxy is
// saved, its check becomes run 2; when run 1 ends it sees 2 in the entry and leaves the text
// alone.
void start_proxy_check(ScreenState& s, const ProxySetting& p) {
  ProxyChecks checks = s.proxies_tab.checks;
  const std::uint32_t id = p.id;
  const std::uint64_t run = checks->edit([id](ProxyCheckMap& m) {
    ProxyCheck& c = m[id];
    c.running = true;
    c.text.clear();
    return ++c.run;
  });
  ProxyChecker checker = s.proxies_tab.checker ? s.proxies_tab.checker : ProxyChecker(&check_proxy);
  // The lambda captures nothing and takes all it needs as parameters, which are kept in the
  // coroutine's frame. Captures would live in the local `task`, which is gone once this function
  // returns while the check is still waiting.
  auto task = [](ProxyChecker check, ProxySetting proxy, ProxyChecks slot, std::uint32_t id,
                 std::uint64_t run) -> boost::asio::awaitable<void> {
    std::string text = co_await check(std::move(proxy));
    slot->edit([&](ProxyCheckMap& m) {
      auto it = m.find(id);
      if (it == m.end() || it->second.run != run) return;
      it->second.running = false;
      it->second.text = std::move(text);
    });
  };
  boost::asio::co_spawn(s.ex, task(std::move(checker), clone_proxy_setting(p), std::move(checks), id, run),
                        boost::asio::detached);
}

void proxies_section(ScreenState& s) {
  ProxiesTabState& tab = s.proxies_tab;
  const ProxyCheckMap checks = tab.checks->get();

  ProxyListRequests req;
  ImGui::BeginChild("proxies_scroll", ImVec2(0.f, 0.f));
  req = proxy_list_rows(s.proxies, checks, tab.editor, s.theme, &s.fonts);
  ImGui::EndChild();

  // Submit comes first so that the proxy just saved, with its final id, is the one checked,
  // replacing a check asked for in the list.
  if (req.submit) {
    ProxySubmit done = submit_proxy_editor(s);
    if (done.saved) req.check = std::move(done.saved);
    req.need_master_password = req.need_master_password || done.need_master_password;
  }
  if (req.edit) load_proxy_editor(tab.editor, *req.edit);
  if (req.remove) {
    // Checking a proxy that is being deleted would create its check entry again after delete_proxy
    // erased it.
    if (req.check && req.check->id == *req.remove) req.check.reset();
    delete_proxy(s, *req.remove);
  }
  if (req.check) start_proxy_check(s, *req.check);
  if (req.need_master_password) open_vault_window_if_hidden(s);
  apply_connection_proxies(s);
}
