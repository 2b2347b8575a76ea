/*
 * Draws the picker that adds connections, then a card for each connection, then the log. Clicks
 * change small fields of ScreenState at once, while connecting and deleting are only queued there
 * (connect_requests, delete_request), so the connection list is not shortened while its cards are
 * being drawn. A picked market goes from venue_group_list to add_connection, which makes the
 * record and opens its settings. The cards share one open_settings and one delete_confirm, so at
 * most one form and one delete question are open at a time. A form's wish for the master password
 * is collected and acted on after everything is drawn.
 */
#include "ui/connections_tab.h"

#include "keys/ids.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "ui/connecting.h"
#include "ui/connection_form.h"
#include "ui/screen_state.h"
#include "ui/settings_sections.h"
#include "ui/widgets.h"
#include "venues/venue.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace {

// framed insets only the top left by this margin; align_right and the settings panel subtract the
// X value themselves, so that all of them keep the same distance from the card's right edge.
constexpr float kCardMarginX = 8.f, kCardMarginY = 5.f;
constexpr float kGroupCardWidth = 300.f;
constexpr float kPickerMaxHeight = 300.f;

// The groups' markets, one array per group, in the picker's order.
constexpr VenueMarket kBinance[] = {{"Spot", "binance_spot"},
                                    {"USDT Futures", "binance_usdm"},
                                    {"COIN-M Futures", "binance_coinm"},
                                    {"Margin", "binance_margin"},
                                    {"Alpha (View Only)", ""}};
// In each pair the first text is the button's label and the second the venue id looked up with
// venue_info; an empty id, as in Binance's last entry, is drawn as disabled buttons.
constexpr VenueMarket kBybit[] = {{"USDT Perpetual", "bybit_linear"}, {"Spot", "bybit_spot"}};
constexpr VenueMarket kGate[] = {{"Futures", "gate_usdt"}, {"Spot", "gate_spot"}};
constexpr VenueMarket kOkx[] = {{"Futures", "okx_swap"}, {"Spot", "okx_spot"}};
constexpr VenueMarket kBitget[] = {{"Futures", "bitget_usdt"}, {"Spot", "bitget_spot"}};
constexpr VenueMarket kKucoin[] = {{"USDT Futures", "kucoin_usdt"}, {"Spot", "kucoin_spot"}};
constexpr VenueMarket kMexc[] = {{"Futures", "mexc_usdt"}, {"Spot", "mexc_spot"}};
constexpr VenueMarket kBingx[] = {{"Futures", "bingx_swap"}, {"Spot", "bingx_spot"}};
constexpr VenueMarket kHtx[] = {{"Futures", "htx_linear"}, {"Spot", "htx_spot"}};
constexpr VenueMarket kHyperliquid[] = {{"Futures", "hyperliquid"}, {"Spot", "hl_spot"}};
constexpr VenueMarket kAster[] = {{"Futures", "aster_usdm"}, {"Spot", "aster_spot"}};
constexpr VenueMarket kLbank[] = {{"Futures", "lbank_usdt"}, {"Spot", "lbank_spot"}};
constexpr VenueMarket kUpbit[] = {{"Spot KRW", "upbit_krw"}};
constexpr VenueMarket kLighter[] = {{"Futures", "lighter_perp"}};
constexpr VenueMarket kXt[] = {{"Futures", "xt_usdt"}, {"Spot", "xt_spot"}};
constexpr VenueMarket kEdgex[] = {{"Futures", "edgex_perp"}};
constexpr VenueMarket kBitunix[] = {{"Futures", "bitunix_usdt"}, {"Spot", "bitunix_spot"}};
constexpr VenueMarket kOurbit[] = {{"Futures", "ourbit_usdt"}, {"Spot", "ourbit_spot"}};
constexpr VenueMarket kBlofin[] = {{"Futures", "blofin_usdt"}};
constexpr VenueMarket kWhitebit[] = {{"Futures", "whitebit_usdt"}, {"Spot", "whitebit_spot"}};
constexpr VenueMarket kWeex[] = {{"Futures", "weex_usdt"}, {"Spot", "weex_spot"}};
constexpr VenueMarket kPhemex[] = {{"Futures", "phemex_usdt"}, {"Spot", "phemex_spot"}};
constexpr VenueMarket kApex[] = {{"Futures", "apex_usdt"}};
constexpr VenueMarket kBitfinex[] = {{"Futures", "bitfinex_perp"}, {"Spot", "bitfinex_spot"}};
constexpr VenueMarket kOrangex[] = {{"Futures", "orangex_usdt"}};
constexpr VenueMarket kKraken[] = {{"Futures", "kraken_perp"}, {"Spot", "kraken_spot"}};
constexpr VenueMarket kBithumb[] = {{"Spot KRW", "bithumb_krw"}};
constexpr VenueMarket kCoinw[] = {{"Futures", "coinw_usdt"}, {"Spot", "coinw_spot"}};
constexpr VenueMarket kGrvt[] = {{"Futures", "grvt_perp"}};
constexpr VenueMarket kCdc[] = {{"Futures", "cdc_perp"}, {"Spot", "cdc_spot"}};
constexpr VenueMarket kBorvex[] = {{"Futures", "borvex"}};

// Static data: filter_venue_groups hands out pointers into this table, and they stay valid between
// frames. The order here is the order of the cards, two to a row.
constexpr VenueGroup kGroups[] = {
    {"Binance", "BN", kBinance},   {"Bybit", "BB", kBybit},         {"Gate", "GT", kGate},
    {"OKX", "OK", kOkx},           {"Bitget", "BG", kBitget},       {"KuCoin", "KC", kKucoin},
    {"MEXC", "MX", kMexc},         {"BingX", "BX", kBingx},         {"HTX", "HT", kHtx},
    {"HyperLiquid", "HL", kHyperliquid}, {"AsterDex", "AS", kAster}, {"LBank", "LB", kLbank},
    {"UpBit", "UP", kUpbit},       {"Lighter", "LT", kLighter},     {"XT", "XT", kXt},
    {"EdgeX", "EX", kEdgex},       {"Bitunix", "BU", kBitunix},     {"Ourbit", "OB", kOurbit},
    {"Blofin", "BF", kBlofin},     {"Whitebit", "WB", kWhitebit},   {"WEEX", "WX", kWeex},
    {"Phemex", "PH", kPhemex},     {"ApexOmni", "AP", kApex},       {"Bitfinex", "BI", kBitfinex},
    {"OrangeX", "OX", kOrangex},   {"Kraken", "KR", kKraken},       {"Bithumb", "BH", kBithumb},
    {"CoinW", "CW", kCoinw},       {"Grvt", "GV", kGrvt},           {"Crypto.com", "CC", kCdc},
    {"Borvex", "BV", kBorvex},
};
// Adding or removing a group must change this number too, so an entry lost in an edit stops the
// build.
static_assert(std::size(kGroups) == 31);

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // The cast matters: tolower is undefined for negative values, which the bytes of non-ASCII text
  // become where char is signed.
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// Whether `needle` begins the name or one of its words: "bit" finds
// Bitget and Bithumb but not Bybit, "com" finds Crypto.com.
bool name_matches(std::string_view name, std::string_view needle) {
  if (needle.empty()) return true;
  // Case-sensitive, so both texts must come in lowered. "dex" is found in "asterdex" at 5, but the
  // "r" before it is a letter, and with no later hit the answer is false.
  for (std::size_t at = name.find(needle); at != std::string_view::npos; at = name.find(needle, at + 1))
    if (at == 0 || !std::isalnum(static_cast<unsigned char>(name[at - 1]))) return true;
  return false;
}

std::optional<std::filesystem::path> settings_file(const ScreenState& s, std::string_view name,
                                                   std::optional<std::filesystem::path> (*fallback)()) {
  // The screen's own directory wins when set; otherwise the fallback decides, and its result may
  // be empty.
  if (s.settings_dir) return *s.settings_dir / name;
  return fallback();
}

// `body` inside a frame `width` wide: its fill and 1 px border drawn behind
// it (on a splitter of its own, so frames nest), `margin` inside.
template <class F>
void framed(float width, Rgba fill, std::optional<Rgba> border, ImVec2 margin, float rounding, F&& body) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImDrawListSplitter splitter;
  // The height is known only after the body has been laid out, so the body is drawn first into
  // channel 1 and the fill later into channel 0; Merge then puts the fill underneath.
  splitter.Split(dl, 2);
  splitter.SetCurrentChannel(dl, 1);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(start.x + margin.x, start.y + margin.y));
  ImGui::BeginGroup();
  body();
  ImGui::EndGroup();
  // The item rectangle here is the group just ended, so nothing may be submitted in between. With
  // start.y 100, a body ending at 150 and a margin of 5, the frame ends at 155.
  const ImVec2 end(start.x + width, ImGui::GetItemRectMax().y + margin.y);
  splitter.SetCurrentChannel(dl, 0);
  dl->AddRectFilled(start, end, im_u32(fill), rounding);
  if (border) dl->AddRect(start, end, im_u32(*border), rounding, 0, 1.f);
  splitter.Merge(dl);
  // Going back to the start and placing one Dummy of the full size makes the frame count as a
  // single item, its lower margin included, for whatever is laid out next.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, end.y - start.y));
}

// The badge " {tag} {kind} " (or " ? "), white 11 pt on (30,34,44).
void venue_badge(const ScreenState& s, std::string_view venue) {
  const VenueInfo* info = venue_info(venue);
  const std::string text =
      info ? fmt::format(" {} ", fmt::format("{} {}", info->tag, info->kind)) : std::string(" ? ");
  // Set before the measurement, so the box is sized with the font the text is drawn in.
  TextSize small(&s.fonts, kSmallTextPx);
  const ImVec2 size = ImGui::CalcTextSize(text.c_str());
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // AlignTextToFramePadding below moves the text down by the same amount, which keeps box and text
  // together beside the row's buttons.
  const float top = p.y + ImGui::GetStyle().FramePadding.y;
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(p.x, top), ImVec2(p.x + size.x, top + size.y),
                                            IM_COL32(30, 34, 44, 255), 2.f);
  ImGui::AlignTextToFramePadding();
  text_label(text, Rgba{255, 255, 255, 255});
}

void weak_small_label(const ScreenState& s, std::string_view text) {
  TextSize small(&s.fonts, kSmallTextPx);
  ImGui::AlignTextToFramePadding();
  text_label(text, s.theme[AppColor::text_weak]);
}

// Where a run of buttons `width` wide starts so that it ends at the card's
// right margin; never left of the cursor.
void align_right(float width) {
  const float right = ImGui::GetWindowContentRegionMax().x - kCardMarginX;
  // Has to precede the cursor test, which needs the x after the last item. With a content edge at
  // 800, a margin of 8 and a width of 100 the run starts at 692; if the cursor is already at 710,
  // it stays there.
  ImGui::SameLine();
  if (right - width > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right - width);
}

float button_width(std::string_view label) {
  const std::string text(label);
  // The `true` leaves the "##..." id suffix out of the measurement, as the button does not show it
  // either.
  return ImGui::CalcTextSize(text.c_str(), nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

// The picker's list height: the rows of two cards it needs, at most 300 px.
float picker_height(std::span<const VenueGroup* const> groups) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float line = ImGui::GetFrameHeightWithSpacing();
  float h = 0;
  for (std::size_t i = 0; i < groups.size(); i += 2) {
    std::size_t markets = groups[i]->markets.size();
    if (i + 1 < groups.size()) markets = std::max(markets, groups[i + 1]->markets.size());
    // One line per market plus the title, for the taller card of the row: Binance with 5 markets
    // beside Bybit with 2 gives 6 lines. The 2 * 6 px repeat the inner margin venue_group_list
    // gives its cards and must change with it.
    h += line * static_cast<float>(markets + 1) + 2 * 6.f + style.ItemSpacing.y + style.CellPadding.y * 2;
  }
  return std::min(kPickerMaxHeight, h + style.WindowPadding.y * 2 + 4.f);
}

}  // namespace

std::span<const VenueGroup> venue_groups() { return kGroups; }

std::vector<const VenueGroup*> filter_venue_groups(std::string_view search) {
  // " BIT " becomes "bit" and finds Bitget, Bitunix, Bitfinex and Bithumb, but neither Bybit nor
  // Whitebit; a blank search keeps every group.
  const std::string needle = lower_ascii(trim_unicode_space(search));
  std::vector<const VenueGroup*> out;
  for (const VenueGroup& g : kGroups)
    if (name_matches(lower_ascii(g.name), needle)) out.push_back(&g);
  return out;
}

std::optional<VenueChoice> venue_group_list(std::span<const VenueGroup* const> groups, const Theme& theme) {
  std::optional<VenueChoice> choice;
  // EndTable may be called only when BeginTable returned true, hence the early return.
  if (!ImGui::BeginTable("venue_groups", 2, ImGuiTableFlags_SizingFixedFit)) return choice;
  ImGui::TableSetupColumn("left", ImGuiTableColumnFlags_WidthFixed, kGroupCardWidth);
  ImGui::TableSetupColumn("right", ImGuiTableColumnFlags_WidthFixed, kGroupCardWidth);
  const std::string view_caption(tr("просмотр"));
  for (const VenueGroup* g : groups) {
    ImGui::TableNextColumn();
    // Labels such as "Futures" repeat from group to group, so the group's name goes into the ids;
    // it is passed as a begin and end pair because a string_view need not end in a zero.
    ImGui::PushID(g->name.data(), g->name.data() + g->name.size());
    framed(kGroupCardWidth, theme[AppColor::card], theme[AppColor::border], ImVec2(6.f, 6.f), 3.f, [&] {
      text_label(g->name);
      ImGui::SameLine();
      text_label(g->tag, theme[AppColor::text_weak]);
      for (std::size_t i = 0; i < g->markets.size(); ++i) {
        const VenueMarket& m = g->markets[i];
        // The view-only caption is the same for each market of the card, so the index keeps those
        // buttons apart.
        ImGui::PushID(static_cast<int>(i));
        const std::string label(m.label);
        if (m.venue.empty()) {
          ImGui::BeginDisabled();
          ImGui::Button(label.c_str());
          hover_text(tr("скоро"));
          ImGui::SameLine();
          ImGui::Button(view_caption.c_str());
          hover_text(tr("скоро"));
          ImGui::EndDisabled();
        } else {
          // The button call comes before the test of `choice`; the other way round, the buttons
          // after a click would be skipped for that frame. The first click of a frame wins.
          if (ImGui::Button(label.c_str()) && !choice) choice = VenueChoice{std::string(m.venue), false};
          // A market the terminal cannot trade yet is added for viewing
          // only, and says so before the click.
          if (const VenueInfo* row = venue_info(m.venue); row && !row->tradable)
            hover_text(tr("торговля здесь пока недоступна — добавится только для просмотра"));
          ImGui::SameLine();
          if (ImGui::Button(view_caption.c_str()) && !choice) choice = VenueChoice{std::string(m.venue), true};
          hover_text(tr("добавить только для просмотра"));
        }
        ImGui::PopID();
      }
    });
    ImGui::PopID();
  }
  ImGui::EndTable();
  return choice;
}

bool add_connection(ScreenState& s, const VenueChoice& choice) {
  const VenueInfo* row = venue_info(choice.venue);
  if (!row) return false;
  // The id is obtained before anything in ScreenState changes, so a failure is logged and leaves
  // the list as it was.
  Result<std::uint32_t> id =
      next_connection_id(s.connections, screen_vault(s), settings_file(s, "ids.json", &id_marks_path));
  if (!id.ok()) {
    screen_log(s, id.error());
    return false;
  }
  // The colour follows the current count: the ninth connection (size 8) takes colour 0 again.
  // After a deletion a colour can repeat, as going from four to three makes the next one take
  // index 3 once more.
  Connection c = connection_from_venue(*id, *row, kConnectionColors[s.connections.size() % kConnectionColors.size()]);
  // A market without trading stays view-only even when chosen for trading.
  c.view_only = choice.view_only || !row->tradable;
  // View-only needs no keys, so such a connection is switched on and its request queued at once;
  // one for trading starts switched off and waits for the row's connect button.
  c.enabled = c.view_only;
  if (c.view_only) s.connect_requests.push_back({c.id, true});
  // `c` is moved from here on, which is why the log line below reads the stored record. Growing
  // the vector may also invalidate references to connections held elsewhere.
  s.connections.push_back(std::move(c));
  s.open_settings = *id;
  s.connections_changed = true;
  screen_log(s, tr_format("добавлено подключение {}{}", row->name,
                          s.connections.back().view_only ? tr(" (только просмотр)") : std::string_view()));
  return true;
}

void add_connection_picker(ScreenState& s) {
  {
    TextSize heading(&s.fonts, 14.f);
    const std::string title = tr_format("{}   Добавить подключение", s.picker_open ? "−" : "+");
    // The selectable is only as wide as its text, so clicks on the rest of the line do not toggle
    // the picker.
    if (ImGui::Selectable(title.c_str(), false, 0, ImVec2(ImGui::CalcTextSize(title.c_str()).x, 0)))
      s.picker_open = !s.picker_open;
  }
  if (!s.picker_open) return;
  ImGui::Dummy(ImVec2(0.f, 4.f));
  ImGui::SetNextItemWidth(-1.f);
  const std::string hint(tr("Поиск бирж..."));
  ImGui::InputTextWithHint("##picker_search", hint.c_str(), &s.picker_search);
  const std::vector<const VenueGroup*> groups = filter_venue_groups(s.picker_search);
  // The list's height is what it needed last frame (an estimate on the
  // first), at most 300 px; the rest scrolls.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // Storage and id are both taken before BeginChild, since inside the child they would belong to
  // the child window and the lookup above it would miss the stored height.
  const ImGuiID measured = ImGui::GetID("picker_groups_height");
  const float height = std::min(kPickerMaxHeight, storage->GetFloat(measured, picker_height(groups)));
  std::optional<VenueChoice> choice;
  if (ImGui::BeginChild("picker_groups", ImVec2(0.f, height), false)) {
    choice = venue_group_list(groups, s.theme);
    storage->SetFloat(measured, ImGui::GetCursorPosY() + ImGui::GetScrollY() + ImGui::GetStyle().WindowPadding.y);
  }
  // ImGui wants EndChild whatever BeginChild returned, so it stands outside the `if`.
  ImGui::EndChild();
  if (choice) add_connection(s, *choice);
}

Rgba connection_card_fill(const Connection& c, const Theme& theme) {
  // The colour shows the `enabled` setting, not whether a client is running: blue or green appears
  // as soon as the connection is switched on.
  if (!c.enabled) return theme[AppColor::card];
  return c.view_only ? Rgba{64, 96, 190, 255} : Rgba{78, 128, 58, 255};
}

bool connection_may_switch(const ScreenState& s, const Connection& c) {
  // Switching off is allowed in every case, and so is switching on where no typed keys are needed:
  // view-only, an unlisted venue, or a client that already exists.
  if (c.enabled || c.view_only || !is_listed_venue(c.exchange) || s.clients.contains(c.id)) return true;
  auto keys = s.key_texts.find(c.id);
  // Both key and secret must be typed; a key alone gives false, and connection_row then logs the
  // hint and opens the form. The third field is not checked here.
  return keys != s.key_texts.end() && !keys->second.api_key.empty() && !keys->second.api_secret.empty();
}

void connection_row(ScreenState& s, Connection& c) {
  const bool open = s.open_settings == c.id;
  ImGui::AlignTextToFramePadding();
  // The part after "###" alone makes the id, so the button stays the same widget when its arrow
  // changes; "###connect" does this for a caption that also changes with the language.
  if (ImGui::SmallButton(open ? "^###settings" : "v###settings")) {
    if (open)
      s.open_settings.reset();
    else
      s.open_settings = c.id;
  }
  hover_text(tr("настройки подключения"));
  ImGui::SameLine();
  // The chip only opens the form; closing it is left to the arrow.
  if (color_chip("##chip", Rgba{c.color[0], c.color[1], c.color[2], 255}, 18.f, false)) s.open_settings = c.id;
  hover_text(tr("цвет: в настройках строки"));
  ImGui::SameLine();
  venue_badge(s, c.exchange);
  ImGui::SameLine();

  const std::string caption = std::string(tr(c.enabled ? "Отключить" : "Подключить")) + "###connect";
  const Rgba fill = c.enabled ? s.theme[AppColor::sell] : s.theme[AppColor::buy];
  if (filled_button(caption, fill, !s.shabbat_active)) {
    // Asked before the flip, because connection_may_switch reads `enabled` as the present state;
    // after the flip, switching on would pass as switching off and need no keys.
    if (connection_may_switch(s, c)) {
      c.enabled = !c.enabled;
      // Queued after the flip, so the request carries the wanted state: from off to on it is {id,
      // true}.
      s.connect_requests.push_back({c.id, c.enabled});
      s.connections_changed = true;
    } else {
      screen_log(s, tr_format("{}: введи API-ключи и нажми «Применить ключи» — или включи «Только просмотр»",
                              connection_label(s.connections, c.id)));
      s.open_settings = c.id;
    }
  }
  if (s.shabbat_active) hover_text(tr("Шабат: подключения запрещены до воскресенья"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(220.f);
  if (ImGui::InputText("##name", &c.name)) s.connections_changed = true;
  if (c.view_only) {
    ImGui::SameLine();
    weak_small_label(s, tr("только просмотр"));
  } else if (is_listed_venue(c.exchange)) {
    ImGui::SameLine();
    // This tells whether a client exists for the connection; keys typed into the form but not yet
    // applied still read as missing.
    weak_small_label(s, tr(s.clients.contains(c.id) ? "ключи есть" : "нет ключей"));
  }
  delete_connection_button(s, c.id);
}

void delete_connection_button(ScreenState& s, std::uint32_t id) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // One optional id serves all rows, so asking about another connection withdraws the question on
  // this one.
  if (s.delete_confirm != id) {
    const std::string label = std::string(tr("Удалить")) + "##delete";
    align_right(button_width(label));
    if (ImGui::Button(label.c_str())) s.delete_confirm = id;
    hover_text(tr("удалить подключение, его колонки и сохранённые ключи"));
    return;
  }
  // "Отмена" takes the place of "Удалить", so a double click cancels
  // rather than deletes.
  const std::string yes = std::string(tr("Да, удалить")) + "##delete_yes";
  const std::string no = std::string(tr("Отмена")) + "##delete_no";
  align_right(button_width(yes) + style.ItemSpacing.x + button_width(no));
  if (filled_button(yes, s.theme[AppColor::warning])) {
    // Only noted here: this runs inside the loop over s.connections, and erasing the record now
    // would invalidate the reference the card is still using.
    s.delete_request = id;
    s.delete_confirm.reset();
  }
  hover_text(tr("удалить подключение, его колонки и сохранённые ключи"));
  ImGui::SameLine();
  if (ImGui::Button(no.c_str())) s.delete_confirm.reset();
}

void connection_card(ScreenState& s, Connection& c, bool& need_master_password) {
  connection_row(s, c);
  // Read after the row is drawn, so a click on the arrow shows or hides the form in the same
  // frame.
  if (s.open_settings != c.id) return;
  ImGui::Dummy(ImVec2(0.f, 6.f));
  const float width = ImGui::GetContentRegionAvail().x - kCardMarginX;
  framed(width, s.theme[AppColor::panel], std::nullopt, ImVec2(10.f, 10.f), 3.f,
         [&] { connection_settings_form(s, c, need_master_password); });
}

void connection_info_body(const AppLog& log, const Theme& theme) {
  const std::vector<std::string> lines = log.lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) ImGui::Separator();
    // The colour depends on the text alone: a line holding "ERROR" in capitals anywhere is drawn
    // in the error colour, so log messages that should stand out must contain that word.
    if (lines[i].find("ERROR") != std::string::npos)
      text_label(lines[i], theme[AppColor::error]);
    else
      text_label(lines[i]);
  }
}

void connections_section(ScreenState& s) {
  bool need_master_password = false;
  // Drawn before the card loop, as a click in the picker can append to s.connections, which must
  // not happen while the loop walks it.
  framed(ImGui::GetContentRegionAvail().x, s.theme[AppColor::card], s.theme[AppColor::border], ImVec2(8.f, 6.f),
         3.f, [&] { add_connection_picker(s); });
  ImGui::Dummy(ImVec2(0.f, 6.f));
  if (s.connections.empty()) text_label(tr("нет подключений"), s.theme[AppColor::text_weak]);

  // Leaves 200 px for the information section but keeps at least 160 px of cards: 700 px available
  // gives 500, while 300 would give 100 and is raised to 160.
  const float height = std::max(ImGui::GetContentRegionAvail().y - 200.f, 160.f);
  if (ImGui::BeginChild("connection_cards", ImVec2(0.f, height), false)) {
    for (Connection& c : s.connections) {
      // The cards use the same labels and ids, so each one's widgets are told apart by the
      // connection id.
      ImGui::PushID(static_cast<int>(c.id));
      framed(ImGui::GetContentRegionAvail().x, connection_card_fill(c, s.theme), s.theme[AppColor::border],
             ImVec2(kCardMarginX, kCardMarginY), 3.f, [&] { connection_card(s, c, need_master_password); });
      ImGui::PopID();
      // Replaces ImGui's own item spacing by a gap of 3 px between cards, whatever the style says.
      ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 3.f - ImGui::GetStyle().ItemSpacing.y);
    }
  }
  ImGui::EndChild();

  ImGui::Dummy(ImVec2(0.f, 8.f));
  ImGui::PushID("section");
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 3.f);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.f);
  collapsible_section("conn_info", tr("Информация"), [&] {
    if (s.log) connection_info_body(*s.log, s.theme);
  });
  // The count must match the two style values pushed above.
  ImGui::PopStyleVar(2);
  ImGui::PopID();

  // Done once, after the cards' child window and id scopes are closed, however many forms raised
  // the flag.
  if (need_master_password) open_vault_window_if_hidden(s);
}
