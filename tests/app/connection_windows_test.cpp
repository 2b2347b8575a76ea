// The connection windows in a real GLFW window under Xvfb: the unlock window
// of a locked vault, the connections tab over three connections with one form
// open, and the proxies tab over two proxies. Each test reads what the frame
// drew back from the draw data and checks the window's pixels; typed secrets
// must never reach the drawn text while their fields are masked.
//
// VANTREL_SCREENSHOT=dir/shot.ppm keeps every checked frame beside it as
// dir/shot-<frame>.ppm for a person to look at.
#include "accounts/binance_client.h"
#include "keys/vault.h"
#include "platform/credential_store.h"
#include "support/find_program.h"
#include "support/temp_dir.h"
#include "support/xvfb_rerun.h"
#include "ui/connection_form.h"
#include "ui/connections_fixture.h"
#include "ui/frame_jobs.h"
#include "ui/headless_gui.h"
#include "ui/proxies_tab.h"
#include "ui/screen_fixture.h"
#include "ui/vault_window.h"
#include "ui/widgets.h"

#include <boost/asio/awaitable.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <GLFW/glfw3.h>  // after the backends: it brings <GL/gl.h> for glReadPixels

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;

constexpr const char* kXvfbChild = "VANTREL_CONNECTION_WINDOWS_CHILD";
constexpr int kWidth = 1280, kHeight = 720;

void rerun_under_xvfb(const std::string& test_name) { test_support::rerun_under_xvfb(test_name, kXvfbChild); }

#define RUN_UNDER_XVFB(suite, name)            \
  if (!std::getenv(kXvfbChild)) {              \
    rerun_under_xvfb(#suite "." #name);        \
    return;                                    \
  }

struct Pixel {
  int r = 0, g = 0, b = 0;
};

// A GLFW window with the GL backends over the ImGui context of `gui` (its
// fonts and glyph map read the texts back). Each frame draws the test's
// function inside a plain window covering the display, the way the settings
// window will host the tabs, and keeps the frame's texts and pixels. X has no
// way to press a button for the test, so the frame takes the pointer and the
// typed characters over the backend's reading.
class RealWindow {
 public:
  explicit RealWindow(HeadlessGui& gui) : gui_(gui) {
    if (glfwInit() != GLFW_TRUE) return;
    glfw_ = true;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    window_ = glfwCreateWindow(kWidth, kHeight, "Vantrel Terminal", nullptr, nullptr);
    if (!window_) return;
    glfwMakeContextCurrent(window_);
    glfw_backend_ = ImGui_ImplGlfw_InitForOpenGL(window_, true);
    gl_backend_ = glfw_backend_ && ImGui_ImplOpenGL3_Init("#version 330 core");
  }
  ~RealWindow() {
    if (gl_backend_) ImGui_ImplOpenGL3_Shutdown();
    if (glfw_backend_) ImGui_ImplGlfw_Shutdown();
    if (window_) glfwDestroyWindow(window_);
    if (glfw_) glfwTerminate();
  }
  RealWindow(const RealWindow&) = delete;
  RealWindow& operator=(const RealWindow&) = delete;

  bool ok() const { return gl_backend_; }
  void show(std::function<void()> draw) { draw_ = std::move(draw); }

  void frame(int n = 1) {
    for (int i = 0; i < n; ++i) one_frame();
  }
  bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      frame();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  // One frame to arrive, one pressed, one released.
  void click_at(float x, float y) {
    pointer_ = ImVec2(x, y);
    frame();
    pressed_ = true;
    frame();
    pressed_ = false;
    frame();
  }
  void click(const DrawnText& t) { click_at(t.x + 2, t.y + t.size / 2); }
  void type(const std::string& utf8) {
    typed_ = utf8;
    frame();
  }

  const std::vector<DrawnText>& texts() const { return texts_; }
  std::optional<DrawnText> find(const std::string& text) const {
    for (const DrawnText& t : texts_)
      if (t.text == text) return t;
    return std::nullopt;
  }
  // `text` drawn on the line of `other` (a row's button beside its caption).
  std::optional<DrawnText> find_beside(const std::string& text, const DrawnText& other) const {
    for (const DrawnText& t : texts_)
      if (t.text == text && std::abs(t.y + t.size / 2 - (other.y + other.size / 2)) < other.size / 2) return t;
    return std::nullopt;
  }
  bool shows(const std::string& text) const { return find(text).has_value(); }
  bool shows_containing(const std::string& fragment) const {
    for (const DrawnText& t : texts_)
      if (t.text.find(fragment) != std::string::npos) return true;
    return false;
  }
  std::string dump() const {
    std::string out;
    for (const DrawnText& t : texts_)
      out += std::to_string(static_cast<int>(t.x)) + "," + std::to_string(static_cast<int>(t.y)) + " [" + t.text +
             "]\n";
    return out;
  }

  // The last frame's pixel at (x, y) in window coordinates, top left origin.
  Pixel pixel(float x, float y) const {
    const int px = static_cast<int>(x), py = fb_h_ - 1 - static_cast<int>(y);
    if (px < 0 || py < 0 || px >= fb_w_ || py >= fb_h_) return {};
    const std::size_t i = (static_cast<std::size_t>(py) * fb_w_ + px) * 3;
    return {pixels_[i], pixels_[i + 1], pixels_[i + 2]};
  }
  // Whether some pixel of the last frame has `c` (an opaque fill), give or
  // take the rounding of the rasteriser.
  bool shows_colour(Rgba c) const {
    for (std::size_t i = 0; i + 2 < pixels_.size(); i += 3)
      if (std::abs(pixels_[i] - c.r) <= 1 && std::abs(pixels_[i + 1] - c.g) <= 1 && std::abs(pixels_[i + 2] - c.b) <= 1)
        return true;
    return false;
  }

  // Keeps the last frame under VANTREL_SCREENSHOT's name with "-<tag>" put
  // before its extension.
  void keep(const std::string& tag) const {
    const char* keep = std::getenv("VANTREL_SCREENSHOT");
    if (!keep || !*keep) return;
    fs::path file = keep;
    file.replace_filename(file.stem().string() + "-" + tag + file.extension().string());
    std::ofstream ppm(file, std::ios::binary);
    ppm << "P6\n" << fb_w_ << " " << fb_h_ << "\n255\n";
    for (int y = fb_h_ - 1; y >= 0; --y)  // GL reads rows bottom first
      ppm.write(reinterpret_cast<const char*>(pixels_.data()) + static_cast<std::size_t>(y) * fb_w_ * 3, fb_w_ * 3);
  }

 private:
  void one_frame() {
    glfwPollEvents();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pointer_;
    io.MouseDown[0] = pressed_;
    if (!typed_.empty()) io.AddInputCharactersUTF8(typed_.c_str());
    typed_.clear();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("Настройки", nullptr,
                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    if (draw_) draw_();
    ImGui::End();
    ImGui::Render();
    glfwGetFramebufferSize(window_, &fb_w_, &fb_h_);
    glViewport(0, 0, fb_w_, fb_h_);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    texts_ = gui_.texts();
    pixels_.assign(static_cast<std::size_t>(fb_w_) * fb_h_ * 3, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, fb_w_, fb_h_, GL_RGB, GL_UNSIGNED_BYTE, pixels_.data());
    glfwSwapBuffers(window_);
  }

  HeadlessGui& gui_;
  GLFWwindow* window_ = nullptr;
  bool glfw_ = false, glfw_backend_ = false, gl_backend_ = false;
  std::function<void()> draw_;
  ImVec2 pointer_{-100, -100};
  bool pressed_ = false;
  std::string typed_;
  std::vector<DrawnText> texts_;
  std::vector<unsigned char> pixels_;
  int fb_w_ = 0, fb_h_ = 0;
};

constexpr KdfCost kCheap{256, 1};

// ---- The unlock window ----------------------------------------------------------

TEST(ConnectionWindows, UnlockWindowMasksThePasswordAndShowsARefusal) {
  RUN_UNDER_XVFB(ConnectionWindows, UnlockWindowMasksThePasswordAndShowsARefusal);
  const std::string master = "correct-horse-1", wrong = "wrong-horse-2904";
  test_support::TempDir dir("vantrel-unlock-window");
  {
    KeyVault maker(dir.path() / "keys.vault", kCheap);
    ASSERT_TRUE(maker.set_master_password(master).ok());
  }
  // What the next start finds: the file, locked.
  KeyVault vault(dir.path() / "keys.vault", kCheap);
  ASSERT_EQ(vault.state(), VaultState::locked);

  HeadlessGui gui(kWidth, kHeight);
  AppLog log;
  ScreenState s;
  s.log = &log;
  s.vault = &vault;
  s.settings_dir = dir.path();
  s.fonts = gui.fonts();
  s.theme = default_theme();
  platform::FakeCredentialStore old_store;
  VaultChain chain;
  chain.old_store = &old_store;
  chain.proxies_file = dir.path() / "proxies.json";
  ASSERT_TRUE(request_vault_window(s.vault_window_mode, vault.state()));
  ASSERT_EQ(s.vault_window_mode, VaultWindowMode::unlock);

  RealWindow win(gui);
  ASSERT_TRUE(win.ok());
  win.show([&] { vault_window_step(s, chain); });
  ASSERT_TRUE(win.frames_until([&] { return win.shows("Открыть"); })) << win.dump();
  win.frame(2);  // the window sizes itself to its contents
  win.keep("unlock");
  for (const char* t : {"Мастер-пароль", "мастер-пароль", "Открыть", "Позже", "Забыли пароль?"})
    EXPECT_TRUE(win.shows(t)) << t << "\n" << win.dump();
  EXPECT_TRUE(win.shows_containing("Сохранённые ключи бирж и пароли прокси зашифрованы.")) << win.dump();

  // "Открыть" is filled with the accent at 35 %: inside its padding the pixel
  // is the accent laid over what is just left of the button.
  const std::optional<DrawnText> open = win.find("Открыть");
  ASSERT_TRUE(open);
  const float pad = ImGui::GetStyle().FramePadding.x, mid = open->y + open->size / 2;
  const Pixel inside = win.pixel(open->x - pad / 2, mid), outside = win.pixel(open->x - pad - 3, mid);
  const Rgba accent = s.theme[AppColor::accent];
  const double a = faded(accent, 0.35).a / 255.0;
  const auto mix = [a](int under, int over) { return static_cast<int>(std::lround(under * (1 - a) + over * a)); };
  EXPECT_NEAR(inside.r, mix(outside.r, accent.r), 3);
  EXPECT_NEAR(inside.g, mix(outside.g, accent.g), 3);
  EXPECT_NEAR(inside.b, mix(outside.b, accent.b), 3);
  EXPECT_FALSE(inside.r == outside.r && inside.g == outside.g && inside.b == outside.b) << "no fill drawn";

  // The field has the keyboard on its own; what is typed shows as stars.
  win.type(wrong);
  win.frame();
  EXPECT_EQ(s.vault_window.fields[0], wrong);
  EXPECT_TRUE(win.shows_containing(std::string(wrong.size(), '*'))) << win.dump();
  EXPECT_FALSE(win.shows_containing("horse")) << win.dump();
  win.keep("unlock-typed");

  win.click(*open);
  EXPECT_TRUE(win.frames_until([&] { return win.shows("неверный мастер-пароль"); })) << win.dump();
  win.keep("unlock-refused");
  EXPECT_EQ(vault.state(), VaultState::locked);
  EXPECT_EQ(s.vault_window_mode, VaultWindowMode::unlock);
  EXPECT_EQ(s.vault_window.fields[0], wrong) << "a refusal keeps the typed text for a correction";
  EXPECT_FALSE(win.shows_containing("horse")) << win.dump();
}

// ---- The connections tab --------------------------------------------------------

TEST(ConnectionWindows, ConnectionsTabShowsTheCardsAndHidesTypedKeysUntilShown) {
  RUN_UNDER_XVFB(ConnectionWindows, ConnectionsTabShowsTheCardsAndHidesTypedKeysUntilShown);
  const std::string key = "BYBITKEY-4f2a91", secret = "BYBITSECRET-77c0d3";
  conntest::ConnectionsScreen w;
  w.s.fonts = w.gui.fonts();
  w.s.theme = default_theme();
  w.add(1, "bybit_linear").name = "Запасной";                 // off, its form open
  w.add(2, "binance_usdm", true, false).name = "Основной";    // trading, with a client
  w.add(3, "okx_spot", true, true).name = "Наблюдение";       // watching
  w.s.clients.insert_or_assign(2, AccountClient(binance_client_for("binance_usdm", "k", "s")));
  w.s.open_settings = 1;

  RealWindow win(w.gui);
  ASSERT_TRUE(win.ok());
  win.show([&] { connections_section(w.s); });
  ASSERT_TRUE(win.frames_until([&] { return win.shows("Основной"); })) << win.dump();
  win.frame(2);
  win.keep("connections");
  for (const char* t : {"Запасной", "Основной", "Наблюдение", "BB F", "BN F", "OS S", "нет ключей", "ключи есть",
                        "только просмотр"})
    EXPECT_TRUE(win.shows(t)) << t << "\n" << win.dump();
  // The cards' fills: enabled and trading, enabled and watching.
  EXPECT_TRUE(win.shows_colour({78, 128, 58, 255}));
  EXPECT_TRUE(win.shows_colour({64, 96, 190, 255}));

  // Typed into the open form's fields (the field starts 190 px right of its
  // label), as a user does.
  const CredentialLabels labels = credential_labels("bybit_linear");
  for (const auto& [label, text] : {std::pair{tr(labels.key), key}, std::pair{tr(labels.secret), secret}}) {
    const std::optional<DrawnText> row = win.find(std::string(label));
    ASSERT_TRUE(row) << label << "\n" << win.dump();
    win.click_at(row->x + 190.f + 160.f, row->y + row->size / 2);
    win.type(text);
  }
  win.frame();
  ASSERT_EQ(w.s.key_texts[1].api_key, key) << win.dump();
  ASSERT_EQ(w.s.key_texts[1].api_secret, secret);
  EXPECT_FALSE(win.shows_containing("4f2a91")) << win.dump();
  EXPECT_FALSE(win.shows_containing("77c0d3")) << win.dump();
  EXPECT_TRUE(win.shows_containing(std::string(key.size(), '*'))) << win.dump();
  EXPECT_TRUE(win.shows_containing(std::string(secret.size(), '*'))) << win.dump();
  win.keep("connections-typed");

  // The first "показать" is the key row's and shows that one alone; then
  // the secret row's is the only one left.
  std::optional<DrawnText> show = win.find("показать");
  ASSERT_TRUE(show) << win.dump();
  win.click(*show);
  win.frame();
  EXPECT_TRUE(win.shows_containing(key)) << win.dump();
  EXPECT_FALSE(win.shows_containing("77c0d3")) << win.dump();
  show = win.find("показать");
  ASSERT_TRUE(show) << win.dump();
  win.click(*show);
  win.frame();
  EXPECT_TRUE(win.shows_containing(key)) << win.dump();
  EXPECT_TRUE(win.shows_containing(secret)) << win.dump();
  EXPECT_TRUE(win.shows("скрыть")) << win.dump();
  win.keep("connections-shown");
  EXPECT_EQ(w.log_text().find("4f2a91"), std::string::npos) << w.log_text();
}

// ---- The proxies tab ------------------------------------------------------------

ProxySetting proxy(std::uint32_t id, const char* name, ProxyKind kind, const char* host, std::uint16_t port,
                   std::string user = "", std::string password = "") {
  ProxySetting p;
  p.id = id;
  p.name = name;
  p.kind = kind;
  p.host = host;
  p.port = port;
  p.user = std::move(user);
  p.password = std::move(password);
  return p;
}

TEST(ConnectionWindows, ProxiesTabListsBothProxiesAndNeverDrawsThePassword) {
  RUN_UNDER_XVFB(ConnectionWindows, ProxiesTabListsBothProxiesAndNeverDrawsThePassword);
  const std::string password = "PROXYPW-5e7a19";
  test_support::TempDir dir("vantrel-proxies-window");
  KeyVault vault(dir.path() / "keys.vault", kCheap);
  ASSERT_TRUE(vault.set_master_password("proxy-window-master").ok());
  screentest::ScreenFixture f;
  HeadlessGui gui(kWidth, kHeight);
  f.s.settings_dir = dir.path();
  f.s.vault = &vault;
  f.s.fonts = gui.fonts();
  f.s.theme = default_theme();
  f.s.proxies = {proxy(1, "Дом", ProxyKind::http, "127.0.0.1", 3128),
                 proxy(2, "Офис", ProxyKind::socks5, "127.0.0.2", 1080, "bob", password)};
  f.s.proxies_tab.checker = [](ProxySetting p) -> boost::asio::awaitable<std::string> {
    co_return "ответ через " + p.host + ": 200";
  };

  RealWindow win(gui);
  ASSERT_TRUE(win.ok());
  win.show([&] { proxies_section(f.s); });
  const std::string home = "Дом · HTTP 127.0.0.1:3128", office = "Офис · SOCKS5 127.0.0.2:1080 · bob";
  ASSERT_TRUE(win.frames_until([&] { return win.shows(home); })) << win.dump();
  win.frame();
  win.keep("proxies");
  for (const std::string& t : {home, office, std::string("Новый прокси"), std::string("Пароль"),
                               std::string("Добавить")})
    EXPECT_TRUE(win.shows(t)) << t << "\n" << win.dump();
  EXPECT_FALSE(win.shows_containing("5e7a19")) << win.dump();
  EXPECT_TRUE(win.shows_colour(f.s.theme[AppColor::button])) << "the filled check buttons";

  // "Изменить" on the office row puts its password in the editor, masked.
  const std::optional<DrawnText> office_row = win.find(office);
  ASSERT_TRUE(office_row);
  const std::optional<DrawnText> edit = win.find_beside("Изменить", *office_row);
  ASSERT_TRUE(edit) << win.dump();
  win.click(*edit);
  win.frame(2);
  EXPECT_EQ(f.s.proxies_tab.editor.password, password);
  EXPECT_TRUE(win.shows("Изменение прокси")) << win.dump();
  EXPECT_TRUE(win.shows("bob")) << "the login is no secret\n" << win.dump();
  EXPECT_TRUE(win.shows_containing(std::string(password.size(), '*'))) << win.dump();
  EXPECT_FALSE(win.shows_containing("5e7a19")) << win.dump();
  win.keep("proxies-editing");

  // A check's text shows under its row.
  const std::optional<DrawnText> home_row = win.find(home);
  ASSERT_TRUE(home_row);
  const std::optional<DrawnText> check = win.find_beside("Проверить", *home_row);
  ASSERT_TRUE(check) << win.dump();
  win.click(*check);
  EXPECT_TRUE(win.frames_until([&] { return win.shows("ответ через 127.0.0.1: 200"); })) << win.dump();
  win.keep("proxies-checked");
  EXPECT_FALSE(win.shows_containing("5e7a19")) << win.dump();
  EXPECT_EQ(f.log_text().find(password), std::string::npos) << f.log_text();
}

}  // namespace
