#include "ui/connection_form.h"

#include "borvex/session.h"
#include "keys/credentials.h"
#include "keys/vault.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "trade/session/session_keys.h"
#include "ui/clipboard.h"
#include "ui/proxies_tab.h"
#include "ui/screen_state.h"
#include "ui/widgets.h"
#include "venues/venue.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <utility>

namespace {

constexpr float kLabelColumn = 190.f;
constexpr float kFieldWidth = 320.f;
constexpr float kFieldHeight = 26.f;

std::string_view by_language(std::string_view ru, std::string_view en) { return is_english() ? en : ru; }

// The label column of a form row; what follows starts 190 px further on.
void row_label(std::string_view label) {
  const float x0 = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  text_label(label);
  ImGui::SameLine(x0 + kLabelColumn);
}

void row_end() { ImGui::Dummy(ImVec2(0.f, 4.f)); }

bool sized_button(std::string_view label, Rgba fill, ImVec2 min_size) {
  const std::string text(label);
  const ImVec2 fit = ImGui::CalcTextSize(text.c_str(), nullptr, true);
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 size(std::max(min_size.x, fit.x + style.FramePadding.x * 2),
                    std::max(min_size.y, fit.y + style.FramePadding.y * 2));
  const Rgba white{255, 255, 255, 255}, black{0, 0, 0, 255};
  ImGui::PushStyleColor(ImGuiCol_Button, im_color(fill));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, im_color(blend(fill, white, kBlendStep)));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, im_color(blend(fill, black, kBlendStep)));
  const bool clicked = ImGui::Button(text.c_str(), size);
  ImGui::PopStyleColor(3);
  return clicked;
}

bool plain_button(std::string_view label) {
  const std::string text(label);
  return ImGui::Button(text.c_str());
}

const ProxySetting* find_proxy(std::span<const ProxySetting> proxies, std::optional<std::uint32_t> id) {
  if (!id) return nullptr;
  for (const ProxySetting& p : proxies)
    if (p.id == *id) return &p;
  return nullptr;
}

void view_only_row(ScreenState& s, Connection& c) {
  const VenueInfo* row = venue_info(c.exchange);
  const bool tradable = row && row->tradable;
  // A market without trading is watched only, whatever the file said.
  if (!tradable) c.view_only = true;
  row_label(tr("Только просмотр"));
  bool view_only = c.view_only;
  if (!tradable) ImGui::BeginDisabled();
  const bool changed = ImGui::Checkbox("##view_only", &view_only);
  if (!tradable) ImGui::EndDisabled();
  if (!tradable) hover_text(tr("торговля для этого рынка ещё не подключена"));
  row_end();
  if (!changed || !tradable) return;
  c.view_only = view_only;
  s.connections_changed = true;
  if (view_only) {
    if (!c.enabled && !s.shabbat_active) {
      c.enabled = true;
      s.connect_requests.push_back({c.id, true});
    }
  } else if (c.enabled && is_listed_venue(c.exchange) && !s.clients.contains(c.id)) {
    c.enabled = false;
    s.connect_requests.push_back({c.id, false});
  }
}

void bitget_mode_row(ScreenState& s, Connection& c) {
  if (c.exchange != "bitget_usdt" && c.exchange != "bitget_spot") return;
  row_label(by_language("Режим API Bitget", "Bitget API mode"));
  ImGui::SetNextItemWidth(200.f);
  const std::string preview(bitget_mode_label(c.bitget_mode));
  if (!ImGui::BeginCombo("##bitget_mode", preview.c_str())) {
    hover_text(by_language("Выбери тип аккаунта Bitget. Авто сохраняет прежнюю маршрутизацию.",
                           "Choose the Bitget account type. Auto preserves previous routing."));
    row_end();
    return;
  }
  for (BitgetMode mode : {BitgetMode::Auto, BitgetMode::Classic, BitgetMode::Unified}) {
    const std::string label(bitget_mode_label(mode));
    if (!ImGui::Selectable(label.c_str(), mode == c.bitget_mode) || mode == c.bitget_mode) continue;
    c.bitget_mode = mode;
    s.connections_changed = true;
    // A running client is built again in the new mode.
    if (c.enabled && !c.view_only && s.clients.contains(c.id)) s.apply_keys_request = c.id;
  }
  ImGui::EndCombo();
  row_end();
}

void proxy_row(ScreenState& s, Connection& c) {
  const std::string_view hint = tr("весь трафик этого подключения — торговля, котировки, списки монет — пойдёт через "
                                   "выбранный прокси");
  row_label(tr("Прокси"));
  hover_text(hint);
  if (ImGui::Checkbox("##proxy_on", &c.proxy_on)) s.connections_changed = true;
  hover_text(hint);
  ImGui::SameLine();
  if (!c.proxy_on) ImGui::BeginDisabled();
  ImGui::SetNextItemWidth(kFieldWidth);
  const std::string caption = proxy_caption(s.proxies, c.proxy);
  if (ImGui::BeginCombo("##proxy", caption.c_str())) {
    for (const ProxySetting& p : s.proxies) {
      const std::string label = fmt::format("{}##proxy{}", proxy_summary(p), p.id);
      if (ImGui::Selectable(label.c_str(), c.proxy == p.id) && c.proxy != p.id) {
        c.proxy = p.id;
        s.connections_changed = true;
      }
    }
    ImGui::EndCombo();
  }
  if (!c.proxy_on) ImGui::EndDisabled();
  row_end();
  if (c.proxy_on && !find_proxy(s.proxies, c.proxy)) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + kLabelColumn);
    text_label(tr("прокси не выбран — идёт напрямую"), s.theme[AppColor::warning]);
    row_end();
  }
}

void autoconnect_row(ScreenState& s, Connection& c) {
  row_label(tr("Автоподключение"));
  const std::string label = std::string(tr("подключать при запуске")) + "##autoconnect";
  if (ImGui::Checkbox(label.c_str(), &c.autoconnect)) s.connections_changed = true;
  row_end();
}

void colour_row(ScreenState& s, Connection& c) {
  row_label(tr("Цвет"));
  for (std::size_t i = 0; i < kConnectionColors.size(); ++i) {
    const auto& rgb = kConnectionColors[i];
    if (i > 0) ImGui::SameLine();
    const std::string id = fmt::format("##chip{}", i);
    if (color_chip(id.c_str(), Rgba{rgb[0], rgb[1], rgb[2], 255}, 18.f, c.color == rgb) && c.color != rgb) {
      c.color = rgb;
      s.connections_changed = true;
    }
  }
  row_end();
}

void borvex_rows(ScreenState& s) {
  section_separator(s.theme);
  row_label(tr("Сессия"));
  text_label(borvex_session_stored(screen_vault(s)) ? tr("есть (сохранена)")
                                                     : tr("нет — нужна для торговли, для просмотра не нужна"),
             s.theme[AppColor::text_weak]);
  row_end();
  const std::string_view steps =
      by_language("1. Войди на сайт Borvex в браузере и открой страницу фьючерсов.\n"
                  "2. F12 → Network (Сеть), фильтр «open_orders».\n"
                  "3. Правый клик по запросу → Copy → Copy as cURL (bash).\n"
                  "4. Вставь сюда (Cmd+V / Ctrl+V) и нажми «Применить сессию».",
                  "1. Sign in to Borvex in your browser and open the futures page.\n"
                  "2. F12 → Network, filter \"open_orders\".\n"
                  "3. Right-click the request → Copy → Copy as cURL (bash).\n"
                  "4. Paste it here (Cmd+V / Ctrl+V) and press \"Apply session\".");
  ImGui::PushStyleColor(ImGuiCol_Text, im_color(s.theme[AppColor::text_weak]));
  ImGui::TextUnformatted(steps.data(), steps.data() + steps.size());
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0.f, 4.f));

  // The pasted text holds the account's cookies: masked like the keys, and
  // one line while masked, as a password field has no second line.
  const std::string hint(tr("вставь cookie сюда"));
  ImGui::PushID("borvex_cookie");
  if (s.show_borvex_cookie) {
    ImGui::InputTextMultiline("##cookie", &s.borvex_cookie_text, ImVec2(kLabelColumn + kFieldWidth, 80.f));
  } else {
    ImGui::SetNextItemWidth(kLabelColumn + kFieldWidth);
    ImGui::InputTextWithHint("##cookie", hint.c_str(), &s.borvex_cookie_text, ImGuiInputTextFlags_Password);
  }
  ImGui::SameLine();
  if (plain_button(tr(s.show_borvex_cookie ? "скрыть" : "показать"))) s.show_borvex_cookie = !s.show_borvex_cookie;
  ImGui::SameLine();
  if (plain_button(tr("Вставить")) && s.clipboard)
    if (std::optional<std::string> pasted = s.clipboard->text()) s.borvex_cookie_text = std::move(*pasted);
  hover_text(tr("вставить из буфера обмена"));
  ImGui::PopID();
  ImGui::Dummy(ImVec2(0.f, 4.f));
  if (sized_button(tr("Применить сессию"), s.theme[AppColor::accent], ImVec2(180.f, 28.f)))
    s.apply_session_request = true;
  row_end();
}

}  // namespace

CredentialLabels credential_labels(std::string_view venue) {
  if (venue == "grvt_perp") return {"API key", "Приватный ключ ключа API", "Trading account ID", {}};
  if (venue == "hyperliquid") return {"Адрес кошелька", "Ключ API-кошелька", "", {}};
  if (venue == "lighter_perp") return {"Account index", "Приватный ключ API", "API key index", {}};
  if (venue == "orangex_usdt") return {"Access key", "Access secret", "", {}};
  if (venue == "lbank_usdt") return {"ex-token (или весь cURL)", "ex-uid", "ex-device-id", {}};
  if (std::span<const std::string_view> parts = packed_pass_parts(venue); !parts.empty())
    return {"API key", "API secret", "", parts};
  return {"API key", "API secret", venue_uses_pass(venue) ? "Passphrase" : "", {}};
}

std::string join_pass_parts(std::span<const std::string> parts) {
  if (std::all_of(parts.begin(), parts.end(), [](const std::string& p) { return p.empty(); })) return {};
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '|';
    out += parts[i];
  }
  return out;
}

std::string proxy_caption(std::span<const ProxySetting> proxies, std::optional<std::uint32_t> chosen) {
  if (const ProxySetting* p = find_proxy(proxies, chosen)) return proxy_summary(*p);
  return std::string(tr("выбери прокси"));
}

bool secret_field_row(std::string_view label, std::string_view id, std::string& text, bool& show,
                      Clipboard* clipboard, bool always_clear) {
  ImGui::PushID(id.data(), id.data() + id.size());
  // The whole row at the field's 26 px: the label and buttons line up with it.
  const float pad_y = std::max(0.f, (kFieldHeight - ImGui::GetFontSize()) / 2.f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, pad_y));
  row_label(label);
  ImGui::SetNextItemWidth(kFieldWidth);
  const ImGuiInputTextFlags flags = show || always_clear ? 0 : ImGuiInputTextFlags_Password;
  bool changed = ImGui::InputText("##field", &text, flags);
  ImGui::SameLine();
  if (plain_button(tr(show ? "скрыть" : "показать"))) show = !show;
  ImGui::SameLine();
  if (plain_button(tr("Вставить")) && clipboard) {
    if (std::optional<std::string> pasted = clipboard->text()) {
      changed = changed || *pasted != text;
      text = std::move(*pasted);
    }
  }
  hover_text(tr("вставить из буфера обмена"));
  ImGui::PopStyleVar();
  ImGui::PopID();
  row_end();
  return changed;
}

bool apply_keys_button(const ScreenState& s) {
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + kLabelColumn + 8.f);
  const bool clicked = sized_button(tr("Применить ключи"), s.theme[AppColor::accent], ImVec2(160.f, 28.f));
  hover_text(tr("проверить ключи и включить торговлю"));
  ImGui::SameLine();
  {
    TextSize small(&s.fonts, kSmallTextPx);
    ImGui::AlignTextToFramePadding();
    text_label(tr("ключам нужны права на торговлю; вывод средств не нужен"), s.theme[AppColor::text_weak]);
  }
  row_end();
  return clicked;
}

void save_keys_switch(ScreenState& s, Connection& c, bool& need_master_password) {
  s.connections_changed = true;
  KeyVault& vault = screen_vault(s);
  if (!c.save_keys) {
    if (Result<> removed = delete_connection_keys(c.id, vault); !removed.ok())
      screen_log(s, tr_format("{}: сохранённые ключи не удалены: {}", connection_label(s.connections, c.id),
                              removed.error()));
    return;
  }
  if (vault.state() != VaultState::unlocked) {
    need_master_password = true;
    return;
  }
  auto entry = s.key_texts.find(c.id);
  if (entry == s.key_texts.end()) return;
  const std::string_view key = trim_unicode_space(entry->second.api_key),
                         secret = trim_unicode_space(entry->second.api_secret),
                         pass = trim_unicode_space(entry->second.api_pass);
  if (key.empty() || secret.empty()) return;
  if (Result<> stored = store_connection_keys(c.id, key, secret, pass, vault); !stored.ok())
    screen_log(s, tr_format("ключи не сохранены: {}", stored.error()));
}

void settings_form_rows(ScreenState& s, Connection& c, bool& need_master_password) {
  if (is_listed_venue(c.exchange)) {
    section_separator(s.theme);
    row_label(tr("Сохранить пароль"));
    const std::string label =
        tr_format("хранить ключи в {}", tr("зашифрованном файле под мастер-паролем")) + "##save_keys";
    if (ImGui::Checkbox(label.c_str(), &c.save_keys)) save_keys_switch(s, c, need_master_password);
    // The label reads like "remember my password": say what is kept where.
    hover_text(tr("хранит ключи API этого подключения в файле keys.vault в папке настроек, зашифрованными "
                  "мастер-паролем; сам мастер-пароль не хранится нигде и спрашивается при запуске"));
    row_end();
  }
  view_only_row(s, c);
  bitget_mode_row(s, c);
  proxy_row(s, c);
  autoconnect_row(s, c);
  colour_row(s, c);
  if (c.exchange == venue_id(Venue::borvex)) borvex_rows(s);
}

void connection_settings_form(ScreenState& s, Connection& c, bool& need_master_password) {
  ImGui::PushID(static_cast<int>(c.id));
  if (is_listed_venue(c.exchange)) {
    KeyTextEntry& keys = s.key_texts[c.id];
    const CredentialLabels labels = credential_labels(c.exchange);
    Clipboard* clipboard = s.clipboard.get();
    secret_field_row(tr(labels.key), "key", keys.api_key, keys.show_key, clipboard);
    secret_field_row(tr(labels.secret), "secret", keys.api_secret, keys.show_secret, clipboard);
    if (!labels.parts.empty()) {
      // The pass is packed from its parts. Only edgeX's account id is no
      // secret and always readable; ApexOmni's Omni key seeds derive the key
      // that signs its orders and stay masked like the rest.
      std::vector<std::string> parts = split_key_fields(keys.api_pass, labels.parts.size());
      for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string id = fmt::format("part{}", i);
        secret_field_row(tr(labels.parts[i]), id, parts[i], keys.show_pass, clipboard, labels.parts[i] == "Account ID");
      }
      keys.api_pass = join_pass_parts(parts);
    } else if (!labels.pass.empty()) {
      secret_field_row(tr(labels.pass), "pass", keys.api_pass, keys.show_pass, clipboard);
    }
    if (apply_keys_button(s)) s.apply_keys_request = c.id;
  }
  settings_form_rows(s, c, need_master_password);
  ImGui::PopID();
}

void apply_pasted_borvex_session(ScreenState& s) {
  if (!std::exchange(s.apply_session_request, false)) return;
  KeyVault& vault = screen_vault(s);
  if (!s.borvex_session) s.borvex_session = new_borvex_session(vault);
  Result<std::string> applied = parse_borvex_cookie(*s.borvex_session, s.borvex_cookie_text, vault);
  // Both lines stand in English whatever the language: the description
  // gives only lengths, the error never quotes the paste.
  if (!applied.ok()) {
    screen_log(s, fmt::format("session ERROR: {}", applied.error()));
    return;
  }
  s.borvex_session_valid->store(true);
  s.refresh_requested->store(true);
  s.account_jobs.borvex_poll_now = true;
  screen_log(s, fmt::format("session updated: {}", applied.value()));
  s.borvex_cookie_text.clear();
}
