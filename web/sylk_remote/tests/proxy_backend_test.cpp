// Web views over the proxy backend, with the editor host's side played in this process: the
// server over the recording backend runs on a thread of its own, as the editor host's loop
// would, and the two ends talk over a socket pair. What the web view does must reach the
// recording backend and what the platform reports must come back; nothing on this side may
// wait for the editor host, however slow, and only silence or death replaces it.
#include "sylk_remote/proxy_backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

#include <unistd.h>

#include "core_foundation/run_loop.h"
#include "fake_backend.h"
#include "sylk/webview_builder.h"
#include "sylk_remote/backend_server.h"
#include "sylk_remote/endpoint.h"
#include "zorv_log/log_capture.h"

namespace sylk_remote {
namespace {

using sylk::testing::FakeBackend;

// The editor host's side: serves the link on its own thread and runs the test's platform
// actions there, between messages. A frozen one reads nothing until thawed (an editor host
// paused right after its start); a hung one reads on but serves nothing (its loop is stuck);
// a slow one waits before each turn.
class FakeEditorHost {
 public:
  FakeEditorHost(int fd, EditorHostFacts facts, bool frozen)
      : facts_(std::move(facts)), frozen_(frozen) {
    thread_ = std::thread([this, fd] { run(fd); });
  }
  ~FakeEditorHost() { stop(); }

  // Runs `action` on the editor host's thread; the future is ready once it ran.
  std::future<void> later(std::function<void()> action) {
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(action));
    auto done = task->get_future();
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back([task] { (*task)(); });
    }
    changed_.notify_all();
    return done;
  }
  // Sends a message of the editor host's own (not a view's event).
  void send(Op op, std::string payload) {
    later([this, op, payload = std::move(payload)] { link_->post(op, payload); });
  }
  void pointer_moved(sylk::PhysicalPosition p) {
    later([this, p] { server_->pointer_moved(p); });
  }
  void thaw() { set([this] { frozen_ = false; }); }
  void hang() { set([this] { hung_ = true; }); }
  void slow(std::chrono::milliseconds pause) { set([this, pause] { pause_ = pause; }); }
  // The editor host dies: its end of the link closes without a word.
  void crash() { set([this] { crash_ = true; }); }
  // Told to end, as its process is when its link closes; it leaves in its own time.
  void ask_to_stop() { set([this] { stop_ = true; }); }
  void stop() {
    ask_to_stop();
    if (thread_.joinable()) thread_.join();
  }
  bool ended() const { return ended_; }

  const std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();

 private:
  template <class F>
  void set(F change) {
    {
      std::lock_guard lock(mutex_);
      change();
    }
    changed_.notify_all();
  }

  void run(int fd) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !frozen_ || stop_ || crash_; });
    }
    Endpoint link(fd, [this] { set([this] { woken_ = true; }); });
    link_ = &link;
    BackendServer server(*backend, link, {.facts = [this] { return facts_; }});
    server_ = &server;
    for (;;) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return woken_ || !tasks_.empty() || stop_ || crash_; });
      woken_ = false;
      auto tasks = std::move(tasks_);
      tasks_.clear();
      const bool crash = crash_;
      const bool hung = hung_;
      const auto pause = pause_;
      lock.unlock();
      if (crash) break;
      for (auto& task : tasks) task();
      if (!hung) {
        std::this_thread::sleep_for(pause);
        while (link.serve(64)) {
        }
        if (link.broken()) break;
      }
      std::lock_guard again(mutex_);
      if (stop_) break;
    }
    link.close();
    ended_ = true;
  }

  const EditorHostFacts facts_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::function<void()>> tasks_;
  bool frozen_ = false;
  bool hung_ = false;
  std::chrono::milliseconds pause_{0};
  bool woken_ = false;
  bool stop_ = false;
  bool crash_ = false;
  std::atomic<bool> ended_ = false;
  Endpoint* link_ = nullptr;  // the editor host's thread only
  BackendServer* server_ = nullptr;
};

// An editor host process as the proxy sees it: ending stops the fake, killing crashes it.
class FakeProcess final : public EditorHostProcess {
 public:
  FakeProcess(FakeEditorHost& host, int& kills) : host_(host), kills_(kills) {}
  void end() override { host_.ask_to_stop(); }
  void kill() override {
    ++kills_;
    host_.crash();
  }

 private:
  FakeEditorHost& host_;
  int& kills_;
};

class ProxyTest : public ::testing::Test {
 protected:
  static constexpr uint64_t kParent = 42;

  // Turns this thread's run loop, which serves the link, until `done` holds (at most 10 s).
  template <class Predicate>
  bool pump_until(Predicate done, std::chrono::milliseconds within = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.005, false);
    }
    return true;
  }
  template <class T>
  bool pump_until_ready(std::future<T>& f) {
    return pump_until(
        [&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  }

  sylk::WebView build(const std::function<void(sylk::WebViewBuilder&)>& configure = {},
                      sylk::WebContext* in = nullptr) {
    sylk::WebViewBuilder b = sylk::WebViewBuilder::new_with_web_context(in ? *in : context);
    b.with_html("<p></p>");
    if (configure) configure(b);
    auto built = b.build_in_parent_view(sylk::WindowHandle{sylk::WindowKind::X11, kParent});
    EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error().text());
    return std::move(built).value();
  }
  static sylk::ViewId id_of(const sylk::WebView& view) {
    return static_cast<sylk::ViewId>(std::stoul(view.id()));
  }
  FakeEditorHost& host(size_t n = 0) { return *hosts.at(n); }
  std::vector<std::string> ops(size_t n) {
    std::vector<std::string> out;
    for (const auto& call : host(n).backend->calls()) out.push_back(call.op + " " + call.arg);
    return out;
  }

  // A view built here exists in the editor host once its creation has been read there.
  void wait_made(sylk::ViewId id, size_t n = 0) {
    ASSERT_TRUE(pump_until([&] { return hosts.size() > n && host(n).backend->has_view(id); }));
  }

  std::shared_ptr<sylk::Backend> make_proxy(LinkTimes times = {}) {
    return make_proxy_backend(
        {.launch =
             [this](int fd, std::function<void(std::string)> failed) {
               if (launch_failure) {
                 failed(*launch_failure);
                 ::close(fd);
                 return std::shared_ptr<EditorHostProcess>();
               }
               hosts.push_back(std::make_unique<FakeEditorHost>(fd, facts, freeze_next));
               return std::shared_ptr<EditorHostProcess>(
                   std::make_shared<FakeProcess>(*hosts.back(), kills));
             },
         .on_lost = [this](std::string_view why) { lost.emplace_back(why); },
         .times = times,
         .clock = [this] { return now; }});
  }

  EditorHostFacts facts{.engine_version = std::string("2.40.5"),
                        .downloads_folder = "/tmp/downloads",
                        .scale_factor = 2.0,
                        .cursors = {"default", "text"}};
  bool freeze_next = false;
  std::optional<std::string> launch_failure;
  int kills = 0;
  // What the proxy's crash window reads as the time; moved on by the tests.
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<FakeEditorHost>> hosts;
  std::vector<std::string> lost;
  std::shared_ptr<sylk::Backend> proxy = make_proxy();
  sylk::WebContext context{proxy};
};

TEST_F(ProxyTest, AViewIsMadeInTheEditorHostAndItsSchemeRequestsAreAnsweredFromHere) {
  std::vector<std::string> titles;
  sylk::WebView view = build([&](sylk::WebViewBuilder& b) {
    b.with_initialization_script("window.x = 1;", true);
    b.add_custom_scheme("app", [](std::string_view, sylk::HttpRequest request,
                                  sylk::CustomProtocolResponder responder) {
      sylk::HttpResponse response;
      response.body.assign(request.uri.begin(), request.uri.end());
      response.body.insert(response.body.end(), request.body.begin(), request.body.end());
      responder.respond(std::move(response));
    });
    b.with_title_handler([&](std::string_view title) { titles.emplace_back(title); });
  });
  const sylk::ViewId id = id_of(view);
  wait_made(id);
  ASSERT_EQ(hosts.size(), 1u);
  ASSERT_TRUE(pump_until([&] { return !host().backend->args("load_html", id).empty(); }));
  const sylk::ViewOptions* options = host().backend->options(id);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->parent_window, kParent);
  const auto made = ops(0);
  EXPECT_NE(std::find(made.begin(), made.end(), "register_scheme app"), made.end());
  EXPECT_NE(std::find(made.begin(), made.end(), "load_html <p></p>"), made.end());

  // A request with a body goes out, its answer comes back to the platform.
  auto asked = host().later([&] {
    sylk::HttpRequest request{.method = "POST", .uri = "app://localhost/save"};
    request.body = {'!', '?'};
    host().backend->request_deferred(id, "app", std::move(request));
  });
  ASSERT_TRUE(pump_until_ready(asked));
  ASSERT_TRUE(pump_until([&] { return !host().backend->scheme_answers(id).empty(); }));
  const sylk::SchemeResponse answer = host().backend->scheme_answers(id).front().second;
  EXPECT_EQ(std::string(answer.body.begin(), answer.body.end()), "app://localhost/save!?");

  // Reports come back in order.
  auto told = host().later([&] {
    host().backend->events(id)->title_changed("one");
    host().backend->events(id)->title_changed("two");
  });
  ASSERT_TRUE(pump_until([&] { return titles.size() == 2; }));
  EXPECT_EQ(titles, (std::vector<std::string>{"one", "two"}));

  // Calls without an answer arrive in the order made (scripts run once the page is loaded).
  auto loaded = host().later([&] { host().backend->commit(id, "about:blank"); });
  ASSERT_TRUE(pump_until([&] { return view.url().value_or("") == "about:blank"; }));
  ASSERT_TRUE(view.evaluate_script("a()").ok());
  view.zoom(1.5);
  ASSERT_TRUE(view.evaluate_script("b()").ok());
  ASSERT_TRUE(pump_until([&] { return host().backend->args("evaluate_script", id).size() == 2; }));
  EXPECT_EQ(host().backend->args("evaluate_script", id), (std::vector<std::string>{"a()", "b()"}));
  EXPECT_EQ(host().backend->args("set_zoom", id).size(), 1u);

  // What the editor host logs lands in the plug-in's log under its own target.
  zorv_log::LogCapture log;
  Writer line;
  line.u8(static_cast<uint8_t>(zorv_log::Level::Warn)).bytes("sylk_webkitgtk::view").bytes("no");
  host().send(Op::Log, line.take());
  ASSERT_TRUE(pump_until([&] { return log.contains("no"); }));
  const auto records = log.take();
  EXPECT_EQ(records.back().target, "editor_host::sylk_webkitgtk::view");
  EXPECT_EQ(records.back().level, zorv_log::Level::Warn);
}

TEST_F(ProxyTest, TheKeyRoutingTablesGoToTheEditorHostWhichRoutesKeysWithoutAskingHere) {
  sylk::WebView view = build();
  const sylk::ViewId id = id_of(view);
  wait_made(id);
  constexpr uint16_t kA = 0, kC = 8, kEscape = 53;
  ASSERT_TRUE(view.set_keyboard_event_routing(
      {.key_rules = {{.key_code = kEscape, .route = sylk::KeyRoute::HostOnly},
                     {.key_code = kA, .route = sylk::KeyRoute::Both}},
       .accelerator_rules = {{.key_code = kC, .control = true, .route = sylk::KeyRoute::Both,
                              .as_key_down = true}}}));
  ASSERT_TRUE(pump_until([&] { return host().backend->args("set_key_routing", id).size() == 1; }));

  // This side is not turned while the editor host routes keys: it needs no answer from here.
  auto routed = host().later([&] {
    EXPECT_EQ(host().backend->key_route(id, {.key_code = kEscape}), sylk::KeyRoute::HostOnly);
    EXPECT_EQ(host().backend->key_route(id, {.key_code = kA}), sylk::KeyRoute::Both);
    EXPECT_EQ(host().backend->key_route(id, {.key_code = 1}), sylk::KeyRoute::WebViewOnly);
    EXPECT_EQ(host().backend->accelerator_route(id, {.key_code = kC, .control = true}),
              (sylk::AcceleratorDecision{sylk::KeyRoute::Both, true}));
  });
  EXPECT_EQ(routed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(lost, std::vector<std::string>{});
}

TEST_F(ProxyTest, FileDragsReachTheDropHandlerWithTheirPathsAndItsAnswerGoesBack) {
  std::vector<sylk::FileDragEvent> seen;
  sylk::WebView view = build([&](sylk::WebViewBuilder& b) {
    b.with_drop_handler([&](const sylk::FileDragEvent& event) {
      seen.push_back(event);
      return event.kind == sylk::FileDragEvent::Kind::Dropped;
    });
  });
  const sylk::ViewId id = id_of(view);
  wait_made(id);
  std::vector<sylk::DragAnswer> answers;
  auto dragged = host().later([&] {
    for (auto kind : {sylk::FileDragEvent::Kind::Entered, sylk::FileDragEvent::Kind::Dropped}) {
      answers.push_back(host().backend->events(id)->file_drag(
          {.kind = kind, .paths = {"/tmp/a b.wav", "/tmp/\xff.wav"}, .x = 3, .y = -4}));
    }
  });
  ASSERT_TRUE(pump_until_ready(dragged));
  EXPECT_EQ(answers, (std::vector{sylk::DragAnswer::LeaveToEngine, sylk::DragAnswer::Handled}));
  ASSERT_EQ(seen.size(), 2u);
  for (const sylk::FileDragEvent& event : seen) {
    EXPECT_EQ(event.paths, (std::vector<std::filesystem::path>{"/tmp/a b.wav", "/tmp/\uFFFD.wav"}));
    EXPECT_EQ(event.x, 3);
    EXPECT_EQ(event.y, -4);
  }
  EXPECT_EQ(seen.back().kind, sylk::FileDragEvent::Kind::Dropped);
}

TEST_F(ProxyTest, ANewWindowRequestCarriesItsHintsOverAndTheDecisionBack) {
  using sylk::NewWindowDecision;
  std::vector<std::pair<std::string, sylk::WindowRequestHints>> asked;
  std::vector<NewWindowDecision> decisions{
      NewWindowDecision::provide_web_view(99, {-1, 2, 300, 200}),
      NewWindowDecision::open_native_window(), NewWindowDecision::deny()};
  sylk::WebView view = build([&](sylk::WebViewBuilder& b) {
    b.with_new_window_handler([&](std::string_view url, const sylk::WindowRequestHints& hints) {
      asked.emplace_back(url, hints);
      return decisions.at(asked.size() - 1);
    });
  });
  const sylk::ViewId id = id_of(view);
  wait_made(id);
  EXPECT_TRUE(host().backend->options(id)->new_window_handler);
  const std::vector<sylk::WindowRequestHints> sent{
      {.size = sylk::LogicalSize{320.5, 240}, .position = sylk::LogicalPosition{-10, 20}},
      {.size = sylk::LogicalSize{640, 480}},
      {}};
  std::vector<NewWindowDecision> answers;
  auto requested = host().later([&] {
    for (const auto& hints : sent) {
      answers.push_back(host().backend->events(id)->new_window("app://localhost/x.html", hints));
    }
  });
  ASSERT_TRUE(pump_until_ready(requested));
  EXPECT_EQ(answers, decisions);
  ASSERT_EQ(asked.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(asked[i].first, "app://localhost/x.html");
    sylk::WindowRequestHints expected = sent[i];
    expected.opener = view.id();
    EXPECT_EQ(asked[i].second, expected) << i;
  }
}

TEST_F(ProxyTest, ADeadEditorHostIsReplacedWithEveryViewAsItWas) {
  int terminated = 0;
  sylk::WebView view = build([&](sylk::WebViewBuilder& b) {
    b.with_initialization_script("window.x = 1;", false);
    b.add_custom_scheme("app", [](std::string_view, sylk::HttpRequest,
                                  sylk::CustomProtocolResponder responder) {
      responder.respond({});
    });
    b.set_page_message_handler([](const sylk::HttpRequest&) {});
    b.with_process_terminated_handler([&] { ++terminated; });
    b.with_new_window_handler([](std::string_view, const sylk::WindowRequestHints&) {
      return sylk::NewWindowDecision::deny();
    });
  });
  const sylk::ViewId id = id_of(view);
  wait_made(id);
  view.zoom(2.0);
  ASSERT_TRUE(view.set_bounds({sylk::LogicalPosition{3, 4}, sylk::LogicalSize{300, 200}}).ok());
  auto committed = host().later([&] { host().backend->commit(id, "app://localhost/index.html"); });
  ASSERT_TRUE(pump_until([&] { return view.url().value_or("") == "app://localhost/index.html"; }));
  ASSERT_TRUE(pump_until([&] { return host().backend->args("set_zoom", id).size() == 1; }));

  host().crash();
  ASSERT_TRUE(pump_until([&] { return terminated == 1; }));
  ASSERT_EQ(hosts.size(), 2u);
  FakeBackend& again = *host(1).backend;
  wait_made(id, 1);
  ASSERT_NE(again.options(id), nullptr);
  EXPECT_EQ(again.options(id)->parent_window, kParent);
  EXPECT_EQ(sylk::testing::describe(again.options(id)->frame), "3,4 300x200");
  EXPECT_TRUE(again.options(id)->new_window_handler);
  // The same setup in the same order, then the page loaded again at its address.
  ASSERT_TRUE(pump_until([&] { return again.args("load_url", id).size() == 1; }));
  auto setup = [](std::vector<std::string> all) {
    std::vector<std::string> kept;
    for (std::string& op : all) {
      for (const char* kind : {"create_view", "register_scheme", "add_user_script",
                               "add_script_message_handler", "set_zoom", "load_url", "reload"}) {
        if (op.starts_with(std::string(kind) + " ")) kept.push_back(std::move(op));
      }
    }
    return kept;
  };
  std::vector<std::string> expected = setup(ops(0));
  expected.erase(std::remove_if(expected.begin(), expected.end(),
                                [](const std::string& op) { return op.starts_with("load_"); }),
                 expected.end());
  expected.push_back("load_url app://localhost/index.html");
  EXPECT_EQ(setup(ops(1)), expected);
  EXPECT_TRUE(lost.empty());
  EXPECT_EQ(kills, 0);
}

// Every crash of the page's process or of the editor host brings the page back, the editor host
// replaced when it was the one that died, unless it is the third crash within a minute: that one
// closes the editor, once, with one error line, and the closed editor stays quiet (what is asked
// of it goes nowhere, answered as done: the host was told and is to destroy it).
TEST_F(ProxyTest, EachCrashBringsThePageBackUnlessItIsTheThirdWithinAMinute) {
  enum class Crash { Page, EditorHost };
  struct Step {
    std::chrono::seconds after;  // the crash before
    Crash crash;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool closed_by_last;
    std::string why;
    bool committed = true;  // the page had committed before the first crash
  };
  using std::chrono::seconds;
  const std::string closed = "the page's process or the editor host ended 3 times within 60 s";
  const Case cases[] = {
      {"page crashes 45 s apart",
       {{seconds(0), Crash::Page}, {seconds(45), Crash::Page}, {seconds(45), Crash::Page}},
       false, ""},
      {"page crashes 5 s apart",
       {{seconds(0), Crash::Page}, {seconds(5), Crash::Page}, {seconds(5), Crash::Page}},
       true, closed},
      {"a page crash after a replaced editor host",
       {{seconds(0), Crash::EditorHost}, {seconds(20), Crash::Page}}, false, ""},
      {"editor-host deaths 45 s apart",
       {{seconds(0), Crash::EditorHost}, {seconds(45), Crash::EditorHost},
        {seconds(45), Crash::EditorHost}},
       false, ""},
      {"both kinds within a minute",
       {{seconds(0), Crash::EditorHost}, {seconds(20), Crash::Page},
        {seconds(20), Crash::EditorHost}},
       true, closed},
      {"page crashes before the first commit, 45 s apart",
       {{seconds(0), Crash::Page}, {seconds(45), Crash::Page}, {seconds(45), Crash::Page}},
       false, "", false},
      {"editor-host deaths before the first commit, 45 s apart",
       {{seconds(0), Crash::EditorHost}, {seconds(45), Crash::EditorHost},
        {seconds(45), Crash::EditorHost}},
       false, "", false},
      {"both kinds before the first commit, within a minute",
       {{seconds(0), Crash::Page}, {seconds(20), Crash::EditorHost}, {seconds(20), Crash::Page}},
       true, closed, false},
  };
  // A case that fails stops there; the next one still runs.
  auto run_case = [&](const Case& c) {
    lost.clear();
    zorv_log::LogCapture log;
    std::shared_ptr<sylk::Backend> backend = make_proxy();
    sylk::WebContext own{backend};
    sylk::WebView view =
        build([](sylk::WebViewBuilder& b) { b.with_url("app://localhost/"); }, &own);
    const sylk::ViewId id = id_of(view);
    size_t current = hosts.size() - 1;
    wait_made(id, current);
    // Each crash loads the page again at its address, which a reload would not do for a page
    // that had nothing committed, in a replaced editor host least of all.
    auto loads = [&](size_t at) {
      return host(at).backend->args("load_url", id).size() + host(at).backend->args("reload", id).size();
    };
    auto loaded_again = [&](size_t at, size_t count) {
      const std::vector<std::string> urls = host(at).backend->args("load_url", id);
      return urls.size() == count && urls.back() == "app://localhost/";
    };
    if (c.committed) {
      (void)host(current).later([&] { host(current).backend->commit(id, "app://localhost/"); });
      ASSERT_TRUE(pump_until([&] { return view.url().value_or("") == "app://localhost/"; }));
    } else {
      ASSERT_TRUE(pump_until([&] { return loads(current) == 1; }));
    }
    for (size_t n = 0; n < c.steps.size(); ++n) {
      SCOPED_TRACE("crash " + std::to_string(n + 1));
      now += c.steps[n].after;
      const size_t hosts_before = hosts.size();
      const size_t loads_before = loads(current);
      if (c.steps[n].crash == Crash::Page) {
        host(current).later([&, at = current] { host(at).backend->events(id)->web_process_terminated(); });
      } else {
        host(current).crash();
      }
      if (c.closed_by_last && n + 1 == c.steps.size()) {
        ASSERT_TRUE(pump_until([&] { return !lost.empty(); }));
        // Nothing more comes back: no other editor host, nothing asked of the view goes out.
        EXPECT_TRUE(view.evaluate_script("after()").ok());
        EXPECT_TRUE(view.set_bounds({sylk::LogicalPosition{0, 0}, sylk::LogicalSize{9, 9}}).ok());
        EXPECT_TRUE(view.load_html("<p>after</p>").ok());
        (void)backend->parent_geometry(kParent);
        pump_until([] { return false; }, std::chrono::milliseconds(200));
        EXPECT_EQ(hosts.size(), hosts_before);
        EXPECT_EQ(host(current).backend->args("evaluate_script", id), std::vector<std::string>{});
        break;
      }
      if (c.steps[n].crash == Crash::EditorHost) {
        ASSERT_TRUE(pump_until([&] { return hosts.size() == hosts_before + 1; }));
        current = hosts.size() - 1;
        wait_made(id, current);
        EXPECT_TRUE(pump_until([&] { return loaded_again(current, 1); })) << loads(current);
      } else {
        EXPECT_TRUE(pump_until([&] { return loaded_again(current, loads_before + 1); }))
            << loads(current);
      }
      EXPECT_EQ(host(current).backend->args("reload", id), std::vector<std::string>{});
    }
    EXPECT_EQ(lost, c.why.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.why});
    std::vector<std::string> errors;
    for (const auto& record : log.take()) {
      if (record.level == zorv_log::Level::Error) errors.push_back(record.message);
    }
    EXPECT_EQ(errors, c.why.empty() ? std::vector<std::string>{}
                                    : std::vector<std::string>{"the editor is closed: " + c.why});
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run_case(c);
  }
}

// A page asked to load that has not committed within the start limit of a ready editor host
// (its process cannot start, or hangs before its first commit) leaves the editor blank for good:
// the editor is closed instead, once, with one error line. The time counts from when the load
// was asked or the editor host became ready, whichever came later; a commit ends the wait.
TEST_F(ProxyTest, APageThatHasNotStartedLoadingWithinTheStartLimitClosesTheEditor) {
  using std::chrono::seconds;
  struct Case {
    const char* name;
    bool ready_late;  // the editor host says it is ready 50 s after the load was asked
    bool commit;      // the page commits after 59 s
    bool crash;       // then (after 59 s) its process crashes, and the load after it never commits
    bool closes;
  };
  const Case cases[] = {
      {"never committed", false, false, false, true},
      {"committed in time", false, true, false, false},
      {"committed, then loaded again after a crash and never committed", false, true, true, true},
      // A process that dies again and again before it commits must not keep a blank editor
      // open: the time runs from the first load asked since the page last committed.
      {"never committed, loaded again after a crash", false, false, true, true},
      {"never committed, the editor host ready late", true, false, false, true},
  };
  const std::string why = "the page did not start loading within 60 s";
  auto run_case = [&](const Case& c) {
    lost.clear();
    freeze_next = c.ready_late;
    zorv_log::LogCapture log;
    std::shared_ptr<sylk::Backend> backend = make_proxy({.ping_every = std::chrono::milliseconds(20)});
    sylk::WebContext own{backend};
    bool heard = false;
    sylk::WebView view = build(
        [&](sylk::WebViewBuilder& b) {
          b.with_url("app://localhost/").with_title_handler([&](std::string_view) { heard = true; });
        },
        &own);
    const sylk::ViewId id = id_of(view);
    const size_t at = hosts.size() - 1;
    if (c.ready_late) {
      now += seconds(50);
      host(at).thaw();
    }
    wait_made(id, at);
    // The editor host says it is ready before anything else: once a word of the view's has
    // come, the proxy has taken the time of it, before the clock moves on.
    (void)host(at).later([&] { host(at).backend->events(id)->title_changed("ready"); });
    ASSERT_TRUE(pump_until([&] { return heard; }));
    // Long enough for several of the link's checks.
    auto checks_pass = [&] { pump_until([] { return false; }, std::chrono::milliseconds(150)); };
    now += seconds(59);
    checks_pass();
    ASSERT_EQ(lost, std::vector<std::string>{});
    if (c.commit) {
      (void)host(at).later([&] { host(at).backend->commit(id, "app://localhost/"); });
      ASSERT_TRUE(pump_until([&] { return view.url().value_or("") == "app://localhost/"; }));
    }
    if (c.crash) {
      (void)host(at).later([&] { host(at).backend->events(id)->web_process_terminated(); });
      ASSERT_TRUE(pump_until([&] { return host(at).backend->args("load_url", id).size() == 2; }));
      if (c.commit) {
        now += seconds(59);
        checks_pass();
        ASSERT_EQ(lost, std::vector<std::string>{});
      }
    }
    now += seconds(2);
    if (c.closes) {
      ASSERT_TRUE(pump_until([&] { return !lost.empty(); }));
    } else {
      now += seconds(120);
      checks_pass();
    }
    EXPECT_EQ(lost, c.closes ? std::vector<std::string>{why} : std::vector<std::string>{});
    std::vector<std::string> errors;
    for (const auto& record : log.take()) {
      if (record.level == zorv_log::Level::Error) errors.push_back(record.message);
    }
    EXPECT_EQ(errors, c.closes ? std::vector<std::string>{"the editor is closed: " + why}
                               : std::vector<std::string>{});
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run_case(c);
  }
}

// Ending a link hands its reader and writer over to a thread of ours: closing the editor
// returns while the reader is still finishing, and the host's thread joined nothing.
TEST_F(ProxyTest, ClosingTheEditorReturnsBeforeTheLinksThreadsEnd) {
  struct Order {
    std::mutex mutex;
    std::vector<std::string> events;
    void add(std::string event) {
      std::lock_guard lock(mutex);
      events.push_back(std::move(event));
    }
    size_t count(const std::string& event) {
      std::lock_guard lock(mutex);
      return static_cast<size_t>(std::count(events.begin(), events.end(), event));
    }
  };
  auto order = std::make_shared<Order>();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  testing::at_reader_end([order, released] {
    // Held at most 500 ms: code that joins the reader then still ends, later.
    released.wait_for(std::chrono::milliseconds(500));
    order->add("a reader ended");
  });
  {
    sylk::WebView view = build();
    wait_made(id_of(view));
  }  // the last view: its link ends
  order->add("destroy returned");
  release.set_value();
  // Both ends' readers: the proxy's and the editor host's.
  EXPECT_TRUE(pump_until([&] { return order->count("a reader ended") == 2; }));
  testing::at_reader_end({});
  EXPECT_EQ(order->events.front(), "destroy returned");
  EXPECT_EQ(editor_host_waits(*proxy), 0u);
}

TEST_F(ProxyTest, TheEditorHostEndsWithTheLastViewAndAFloodIsServedInBoundedTurns) {
  int titles = 0;
  {
    sylk::WebView view = build([&](sylk::WebViewBuilder& b) {
      b.with_title_handler([&](std::string_view) { ++titles; });
    });
    const sylk::ViewId id = id_of(view);
    wait_made(id);
    auto flooded = host().later([&] {
      for (int i = 0; i < 1000; ++i) host().backend->events(id)->title_changed("t");
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (titles < 1000 && std::chrono::steady_clock::now() < deadline) {
      const int before = titles;
      CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.005, true);
      ASSERT_LE(titles - before, 64);
    }
    EXPECT_EQ(titles, 1000);
    flooded.wait();
  }
  EXPECT_TRUE(pump_until([&] { return host().ended(); }));
  EXPECT_EQ(hosts.size(), 1u);
}

TEST_F(ProxyTest, NothingHereWaitsForAnEditorHostThatReadsNothingAndItCatchesUpLater) {
  freeze_next = true;
  std::vector<std::string> titles;
  sylk::WebView view = build(
      [&](sylk::WebViewBuilder& b) { b.with_title_handler([&](std::string_view t) { titles.emplace_back(t); }); });
  const sylk::ViewId id = id_of(view);
  // A resize drag, zoom steps and pages while the editor host reads nothing, the pages big
  // enough to fill the socket many times over: every call returns at once.
  const std::string big(64 * 1024, 'x');
  for (int step = 1; step <= 200; ++step) {
    ASSERT_TRUE(view.set_bounds({sylk::LogicalPosition{0, 0},
                                 sylk::LogicalSize{400.0 + step, 300.0 + step}}).ok());
    view.zoom(1.0 + step / 100.0);
    ASSERT_TRUE(view.load_html("<p>" + std::to_string(step) + "</p>" + big).ok());
  }
  // Asked before the editor host has said anything: answered from what is known.
  EXPECT_EQ(proxy->parent_geometry(kParent)->scale_factor, 1.0);
  EXPECT_FALSE(proxy->engine_version().ok());
  EXPECT_EQ(proxy->pointer_position(), std::nullopt);
  EXPECT_EQ(editor_host_waits(*proxy), 0u);

  host().thaw();
  wait_made(id);
  ASSERT_TRUE(pump_until([&] { return host().backend->args("load_html", id).size() == 201; }));
  // Pages keep their order. Frames and zoom steps that still waited to be sent were replaced
  // by newer ones (a few were in the socket before it filled): the newest arrived last.
  EXPECT_EQ(host().backend->args("load_html", id).back().substr(0, 10), "<p>200</p>");
  const auto frames = host().backend->args("set_frame", id);
  const auto zooms = host().backend->args("set_zoom", id);
  EXPECT_LT(frames.size(), 20u);
  EXPECT_EQ(frames.back(), "0,0 600x500");
  EXPECT_LT(zooms.size(), 20u);
  EXPECT_EQ(zooms.back(), "3");

  // What the editor host told at its start answers the questions from now on.
  ASSERT_TRUE(pump_until([&] { return proxy->engine_version().ok(); }));
  EXPECT_EQ(proxy->engine_version().value(), "2.40.5");
  EXPECT_EQ(proxy->downloads_folder(), std::filesystem::path("/tmp/downloads"));
  EXPECT_EQ(proxy->parent_geometry(kParent)->scale_factor, 2.0);
  EXPECT_TRUE(view.set_cursor("text"));
  EXPECT_FALSE(view.set_cursor("zoom-in"));
  host().pointer_moved({640, 480});
  ASSERT_TRUE(pump_until([&] { return proxy->pointer_position().has_value(); }));
  EXPECT_EQ(*proxy->pointer_position(), (sylk::PhysicalPosition{640, 480}));
  auto told = host().later([&] { host().backend->events(id)->title_changed("up"); });
  ASSERT_TRUE(pump_until([&] { return !titles.empty(); }));
  EXPECT_EQ(editor_host_waits(*proxy), 0u);
  EXPECT_TRUE(lost.empty());
  EXPECT_EQ(kills, 0);
}

TEST_F(ProxyTest, ClosingWhileTheEditorHostReadsNothingLeavesNoThreadOfOursWaiting) {
  freeze_next = true;
  std::optional<sylk::WebView> view = build();
  // Far more than the socket holds: the link's writer waits inside its send.
  const std::string big(256 * 1024, 'x');
  for (int page = 0; page < 8; ++page) ASSERT_TRUE(view->load_html(big).ok());
  view.reset();  // the last view: the link ends and the editor host is told to go
  ASSERT_TRUE(pump_until([&] { return host().ended(); }));
  EXPECT_EQ(kills, 0);
  EXPECT_EQ(editor_host_waits(*proxy), 0u);
}

TEST_F(ProxyTest, OnlyAnEditorHostSilentPastTheLimitIsReplacedNeverASlowOne) {
  sylk::WebContext quick{make_proxy({.ping_every = std::chrono::milliseconds(20),
                                     .silent_limit = std::chrono::milliseconds(600)})};
  int terminated = 0;
  sylk::WebView view = build([&](sylk::WebViewBuilder& b) {
    b.with_process_terminated_handler([&] { ++terminated; });
  }, &quick);
  const sylk::ViewId id = id_of(view);
  wait_made(id);

  // Slow turns, each well within the limit: it lives on, pings and all.
  host().slow(std::chrono::milliseconds(150));
  auto turn_for = [&](std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    pump_until([&] { return std::chrono::steady_clock::now() > until; });
  };
  turn_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(kills, 0);
  EXPECT_EQ(hosts.size(), 1u);
  // This side's own thread busy past the limit: it sent no pings meanwhile, and the editor host
  // that answered the last one is not taken for dead when the thread comes back.
  host().slow(std::chrono::milliseconds(0));
  turn_for(std::chrono::milliseconds(200));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  turn_for(std::chrono::milliseconds(300));
  EXPECT_EQ(kills, 0);
  EXPECT_EQ(hosts.size(), 1u);

  // Hung: it answers no ping any more. It is killed and replaced, the view made again.
  host().hang();
  ASSERT_TRUE(pump_until([&] { return terminated == 1; }));
  EXPECT_EQ(kills, 1);
  ASSERT_EQ(hosts.size(), 2u);
  wait_made(id, 1);
  EXPECT_TRUE(lost.empty());
}

TEST_F(ProxyTest, AStartThatFailsOrNeverCompletesOrAFailedSetupStepLosesTheEditor) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string lost;
    int kills;
  };
  const Case cases[] = {
      {"the launcher failed", [this] { launch_failure = "DISPLAY is not set"; },
       "no editor host: DISPLAY is not set", 0},
      {"no web engine", [this] { facts.not_ready = "no libwebkit2gtk"; },
       "the editor host cannot show the editor: no libwebkit2gtk", 0},
      {"never ready", [this] { freeze_next = true; },
       "the editor host did not start", 1},
      {"a step failed", [] {}, "the web view could not be made: IO error: bad page", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    launch_failure.reset();
    facts.not_ready.clear();
    freeze_next = false;
    kills = 0;
    lost.clear();
    c.arrange();
    std::shared_ptr<sylk::Backend> backend = make_proxy({.ping_every = std::chrono::milliseconds(20),
                                                         .start_limit = std::chrono::milliseconds(300)});
    sylk::WebContext own{backend};
    std::optional<sylk::WebView> view;
    if (std::string(c.name) == "a step failed") {
      sylk::WebView made = build({}, &own);
      wait_made(id_of(made), hosts.size() - 1);
      host(hosts.size() - 1).backend->fail_next("load_html", sylk::Error(sylk::Error::Kind::Io, "bad page"));
      ASSERT_TRUE(made.load_html("<p>again</p>").ok());
      view.emplace(std::move(made));
    } else {
      view.emplace(build({}, &own));
    }
    ASSERT_TRUE(pump_until([&] { return !lost.empty(); }));
    EXPECT_EQ(lost, std::vector<std::string>{c.lost});
    EXPECT_EQ(kills, c.kills);
    // The editor stays closed: what is asked of it goes nowhere and starts nothing.
    const size_t started = hosts.size();
    EXPECT_TRUE(view->load_html("<p>x</p>").ok());
    EXPECT_EQ(hosts.size(), started);
  }
}

}  // namespace
}  // namespace sylk_remote
