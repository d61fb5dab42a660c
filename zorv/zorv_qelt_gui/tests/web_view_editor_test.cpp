// The editor as a real web view in the test host's editor mode (clap-test-host editor, driven
// line by line through its standard input): the test bundle's editor shows a page from a
// small archive, follows resizing, hiding, showing and destroying, and a development URL that
// nothing answers shows the failure page, whose Retry loads the page once a server answers.
// What the window shows is read back from the host's screenshots, pixel by pixel; each check
// takes screenshots until the window shows what it should, within a generous limit. Under a
// virtual X server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_support/child_process.h"
#include "test_support/log_file_records.h"
#include "test_support/scoped_env.h"
#include "test_support/scratch_home.h"
#include "zip/archive_writer.h"

namespace {

namespace fs = std::filesystem;
using test_support::ChildProcess;

constexpr const char* kBundlePath = ZORV_QELT_GUI_TEST_BUNDLE_PATH;
constexpr const char* kHostPath = CLAP_TEST_HOST_PATH;
constexpr const char* kXdotoolPath = XDOTOOL_PATH;

constexpr uint32_t kPageColour = 0x14B45A;
constexpr uint32_t kHostColour = 0x30405A;     // the test host's window background
constexpr uint32_t kFailureColour = 0x111111;  // the failure page's background
constexpr uint32_t kRetryColour = 0x2B2B2B;    // the Retry button
const std::string kPage =
    "<!doctype html><html><body style=\"margin:0;background:#14b45a\"></body></html>";

// A screenshot as the host writes it: 8-bit RGB PNG, unfiltered rows, one zlib stream.
struct Shot {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rows;  // each row: the filter byte, then three bytes a pixel
  uint32_t at(uint32_t x, uint32_t y) const {
    const uint8_t* p = &rows[y * (1 + 3 * size_t{width}) + 1 + 3 * size_t{x}];
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
};

uint32_t big_endian(const std::string& bytes, size_t at) {
  return (uint32_t{uint8_t(bytes[at])} << 24) | (uint32_t{uint8_t(bytes[at + 1])} << 16) |
         (uint32_t{uint8_t(bytes[at + 2])} << 8) | uint8_t(bytes[at + 3]);
}

std::optional<Shot> read_png(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::nullopt;
  Shot shot;
  std::string packed;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = big_endian(file, at);
    const std::string type = file.substr(at + 4, 4);
    if (type == "IHDR") {
      shot.width = big_endian(file, at + 8);
      shot.height = big_endian(file, at + 12);
    } else if (type == "IDAT") {
      packed += file.substr(at + 8, length);
    }
    at += 12 + size_t{length};
  }
  shot.rows.resize(size_t{shot.height} * (1 + 3 * size_t{shot.width}));
  uLongf size = shot.rows.size();
  if (uncompress(shot.rows.data(), &size, reinterpret_cast<const Bytef*>(packed.data()),
                 packed.size()) != Z_OK ||
      size != shot.rows.size()) {
    return std::nullopt;
  }
  return shot;
}

// The colours at `points` of `shot`, for a failure's message.
std::string colours_at(const Shot& shot,
                       std::initializer_list<std::pair<uint32_t, uint32_t>> points) {
  std::string text;
  char colour[16];
  for (const auto& [x, y] : points) {
    std::snprintf(colour, sizeof colour, "%06x ", shot.at(x, y));
    text += colour;
  }
  return text;
}

// The host on the test bundle, with the editor open.
class EditorHost {
 public:
  // `options`: more of the editor mode's options (its host loop, the window's size).
  explicit EditorHost(const fs::path& work, std::vector<std::string> options = {})
      : work_(work), host_(command_line(std::move(options))) {}

  // The host's lines up to the shown editor; the window's id.
  unsigned long long open(const std::string& size = "1151x658") {
    EXPECT_EQ(line(), "gui.create x11");
    unsigned long long window = 0;
    const std::string opened = line();
    EXPECT_EQ(std::sscanf(opened.c_str(), ("window %llu " + size).c_str(), &window), 1)
        << opened;
    EXPECT_EQ(line(), "gui.set_parent");
    EXPECT_EQ(line(), "gui.show");
    return window;
  }
  // Sends a command and gives the host's answer.
  std::string command(const std::string& text) {
    host_.write_line(text);
    return line();
  }
  // Takes screenshots until `shows` holds for one; false after the minute the plug-in gives a
  // new editor host (a loaded machine has taken over thirty seconds to start one).
  bool shows(const std::function<bool(const Shot&)>& shows, Shot* last = nullptr) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit) {
      const fs::path file = work_ / "shot.png";
      const std::string answer = command("screenshot " + file.string());
      if (!answer.starts_with("screenshot ")) {
        ADD_FAILURE() << answer;
        return false;
      }
      std::optional<Shot> shot = read_png(file);
      if (!shot) {
        ADD_FAILURE() << "unreadable screenshot";
        return false;
      }
      if (last) *last = *shot;
      if (shows(*shot)) return true;
    }
    return false;
  }
  // Quits the host; its exit status.
  std::optional<int> quit() {
    host_.write_line("quit");
    return host_.wait_exit({});
  }
  // Quits the host; what it printed after the last answer.
  std::string quit_and_read_rest() {
    host_.write_line("quit");
    return host_.read_to_end({}).value_or("(the host did not end)");
  }

 private:
  static std::vector<std::string> command_line(std::vector<std::string> options) {
    std::vector<std::string> words{kHostPath, "editor", kBundlePath};
    words.insert(words.end(), options.begin(), options.end());
    return words;
  }
  std::string line() { return host_.read_line({}).value_or("(the host ended)"); }

  fs::path work_;
  ChildProcess host_;
};

class WebViewEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "web_view_editor_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    work = pattern;
    env.set("ZORV_LOG_DIR", (work / "logs").c_str());
    env.set("ZORV_LOG", "debug");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(work, ignored);
  }

  // The editor shows `page`, from an archive.
  void serve_page(const std::string& page) {
    auto archive = zip::ArchiveWriter::create(work / "page.zip");
    ASSERT_TRUE(archive.ok());
    ASSERT_TRUE(archive->start_entry("index.html").ok());
    ASSERT_TRUE(archive->write(page).ok());
    ASSERT_TRUE(archive->finish().ok());
    env.set("QELT_GUI_TEST_FRONTEND", ("zip:" + (work / "page.zip").string()).c_str());
  }

  std::vector<std::string> logged() {
    return test_support::messages_of(
        test_support::read_log_records(work / "logs" / "Qelt GUI Test Latest.log"));
  }

  fs::path work;
  test_support::ScopedEnv env;
  // The hosts' own folders: the web view's data, the editor host's copy.
  const test_support::ScratchHome home;
};

TEST_F(WebViewEditor, ShowsTheArchivesPageAndFollowsResizeHideShowAndDestroy) {
  serve_page(kPage);
  EditorHost host(work);
  host.open();

  auto fills = [](uint32_t width, uint32_t height) {
    return [=](const Shot& shot) {
      return shot.width == width && shot.height == height && shot.at(1, 1) == kPageColour &&
             shot.at(width / 2, height / 2) == kPageColour &&
             shot.at(width - 2, height - 2) == kPageColour;
    };
  };
  auto centre_is = [](uint32_t colour) {
    return [=](const Shot& shot) { return shot.at(shot.width / 2, shot.height / 2) == colour; };
  };
  EXPECT_TRUE(host.shows(fills(1151, 658)));
  // A larger window (within the virtual screen, or the X server gives no image of it): the
  // page reaches its far corner only when the web view grew with it.
  EXPECT_EQ(host.command("resize 1200x800"), "resized 1200x800");
  EXPECT_TRUE(host.shows(fills(1200, 800)));
  EXPECT_EQ(host.command("hide"), "gui.hide");
  EXPECT_TRUE(host.shows(centre_is(kHostColour)));
  EXPECT_EQ(host.command("show"), "gui.show");
  EXPECT_TRUE(host.shows(fills(1200, 800)));
  EXPECT_EQ(host.command("destroy"), "gui.destroy");
  EXPECT_TRUE(host.shows(centre_is(kHostColour)));
  EXPECT_EQ(host.quit(), 0);

  EXPECT_EQ(test_support::first_missing_in_order(
                logged(),
                {"creating qelt WebView session: plugin_id=com.quorvane.qelt-gui-test, "
                 "width=1151, height=658",
                 "configuring qelt WebView session zip frontend: url=qelt-plugin://localhost/",
                 "creating qelt WebView session completed",
                 "WebView page load state: Finished",
                 "setting qelt WebView size: requested_width=1200, requested_height=800, "
                 "applied_width=1200, applied_height=800",
                 "hiding qelt WebView session", "showing qelt WebView session",
                 "dropping qelt WebView session",
                 "dropping qelt WebView session: webview dropped",
                 "dropping qelt WebView session: web context dropped"}),
            "");
}

// The page asks the plug-in for a command it does not know and turns its colour on the
// answer: the answer comes through the plug-in's run loop, so it shows that the run loop
// turns, whichever loop the host runs. A host running GLib's default loop (offering timer
// support only) sees none of its sources run inside the plug-in's callbacks, though the
// page's toolkit shares that loop; a host with neither timer nor fd support that runs no
// GLib still gets a painting editor whose commands answer.
TEST_F(WebViewEditor, ThePageIsAnsweredWhicheverLoopTheHostRuns) {
  constexpr uint32_t kAnsweredColour = 0xB45A14;
  serve_page(
      "<!doctype html><html><body style=\"margin:0;background:#14b45a\"><script>"
      "window.invoke('no_such_command').then(() => {}, () => {"
      "document.body.style.background = '#b45a14'; });"
      "</script></body></html>");
  for (const char* loop : {"glib-timer", "none"}) {
    SCOPED_TRACE(loop);
    EditorHost host(work, {"--host-loop", loop});
    host.open();
    EXPECT_TRUE(host.shows([](const Shot& shot) {
      return shot.at(1, 1) == kAnsweredColour &&
             shot.at(shot.width - 2, shot.height - 2) == kAnsweredColour;
    }));
    const std::string rest = host.quit_and_read_rest();
    if (std::string_view(loop) == "glib-timer") {
      EXPECT_NE(rest.find("nested host dispatches 0\n"), std::string::npos) << rest;
    }
  }
}

// Every pairing of the host's scale s (set_scale) with GTK's own window scale g (GDK_SCALE, as
// on a 200 % desktop): the page fills the host's window to its far corner, and one CSS pixel is
// s device pixels whatever g is (a bar 100 CSS pixels wide is 100 * s pixels wide). The window
// is larger than the editor's smallest size at s = 2, so this runs on a screen that holds it.
TEST_F(WebViewEditor, AtEveryHostAndToolkitScaleThePageFillsTheWindowAtTheHostsScale) {
  constexpr uint32_t kBarColour = 0x5A14B4;
  serve_page(
      "<!doctype html><html><body style=\"margin:0;background:#14b45a\">"
      "<div style=\"position:fixed;left:0;top:0;width:100px;height:100%;background:#5a14b4\">"
      "</div></body></html>");
  struct Case {
    int host_scale;
    const char* toolkit_scale;
  };
  for (const Case& c : {Case{1, "1"}, Case{2, "1"}, Case{2, "2"}, Case{1, "2"}}) {
    SCOPED_TRACE(::testing::Message() << "s=" << c.host_scale << " g=" << c.toolkit_scale);
    env.set("GDK_SCALE", c.toolkit_scale);
    EditorHost host(work, {"--scale", std::to_string(c.host_scale), "--size", "1600x1100"});
    host.open("1600x1100");
    const uint32_t bar = 100 * c.host_scale;
    Shot last;
    EXPECT_TRUE(host.shows(
        [&](const Shot& shot) {
          return shot.width == 1600 && shot.height == 1100 &&
                 shot.at(1599, 1099) == kPageColour && shot.at(bar - 2, 550) == kBarColour &&
                 shot.at(bar + 2, 550) == kPageColour;
        },
        &last))
        << last.width << "x" << last.height << std::hex << " "
        << (last.width == 1600 && last.height == 1100
                ? colours_at(last, {{1599, 1099}, {bar - 2, 550}, {bar + 2, 550}})
                : std::string());
    EXPECT_EQ(host.quit(), 0);
  }
}

// Holds port 5173 on the loopback addresses without listening, so that connections are
// refused, and later serves the page there.
class DevelopmentServer {
 public:
  DevelopmentServer() {
    ipv4_ = bound(AF_INET);
    ipv6_ = bound(AF_INET6);
  }
  ~DevelopmentServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : {ipv4_, ipv6_})
      if (fd >= 0) ::close(fd);
  }
  bool holds_port() const { return ipv4_ >= 0; }

  // From now on every connection gets the page.
  void serve(const std::string& page) {
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                              std::to_string(page.size()) +
                              "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + page;
    std::vector<pollfd> fds;
    for (int fd : {ipv4_, ipv6_}) {
      if (fd >= 0 && ::listen(fd, 16) == 0) fds.push_back({fd, POLLIN, 0});
    }
    thread_ = std::thread([this, fds, reply]() mutable {
      while (!stop_) {
        if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
        for (pollfd& p : fds) {
          if (!(p.revents & POLLIN)) continue;
          const int client = ::accept(p.fd, nullptr, nullptr);
          if (client < 0) continue;
          char request[4096];
          (void)::recv(client, request, sizeof request, 0);  // one read holds a GET
          (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
          ::close(client);
        }
      }
    });
  }

 private:
  static int bound(int family) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    int result = -1;
    // Connections of an earlier run may linger in TIME_WAIT; a listener holding the port still
    // refuses the bind.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (family == AF_INET) {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(5173);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      result = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
      sockaddr_in6 address{};
      address.sin6_family = AF_INET6;
      address.sin6_port = htons(5173);
      address.sin6_addr = in6addr_loopback;
      result = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (result != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  int ipv4_ = -1;
  int ipv6_ = -1;  // none where the machine has no IPv6 loopback
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(WebViewEditor, AnUnansweredDevelopmentUrlShowsTheFailurePageAndRetryLoadsIt) {
  DevelopmentServer server;
  if (!server.holds_port()) GTEST_SKIP() << "port 5173 is in use on this machine";
  env.set("QELT_GUI_TEST_FRONTEND", "url:http://localhost:5173/");
  EditorHost host(work);
  const unsigned long long window = host.open();

  Shot failure_page;
  ASSERT_TRUE(host.shows(
      [](const Shot& shot) { return shot.at(1, 1) == kFailureColour; }, &failure_page));
  // The Retry button, found by its colour.
  uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
  for (uint32_t y = 0; y < failure_page.height; ++y) {
    for (uint32_t x = 0; x < failure_page.width; ++x) {
      if (failure_page.at(x, y) != kRetryColour) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  ASSERT_LT(left, right) << "no Retry button on the page";

  server.serve(kPage);
  ChildProcess click({kXdotoolPath, "mousemove", "--window", std::to_string(window),
                      std::to_string((left + right) / 2), std::to_string((top + bottom) / 2),
                      "click", "1"});
  EXPECT_EQ(click.wait_exit({}), 0);
  EXPECT_TRUE(host.shows([](const Shot& shot) {
    return shot.at(1, 1) == kPageColour && shot.at(shot.width / 2, shot.height / 2) == kPageColour;
  }));
  EXPECT_EQ(host.quit(), 0);

  // Both loopback addresses were tried, and their errors joined.
  const std::string failed =
      "qelt WebView URL probe failed: url=http://localhost:5173/, target=localhost:5173, "
      "error=127.0.0.1:5173: Connection refused; [::1]:5173: ";
  const std::vector<std::string> lines = logged();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.starts_with(failed) && line.size() > failed.size();
  })) << failed;
}

}  // namespace
