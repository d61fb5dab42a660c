// A host whose request_callback waits for its main thread (here for a lock that the main
// thread holds while it destroys the plug-in), and that offers no timer support, so the
// bundle's loop watcher is what calls it. Destroy returns although the watcher sits in that
// callback; unloading never pulls the code from under it: after the last deinit and close
// either nothing of the bundle is left (the watcher came back first) or the bundle stays
// mapped and the watcher comes back into it and ends. The real bundle, in a binary of its own:
// a bundle kept mapped stays so for the life of the process.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clap_abi/clap_abi.h"
#include "core_foundation/main_loop_watcher.h"

namespace {

constexpr const char* kBundlePath = ZORV_CLAP_TEST_PLUGIN_PATH;

// One byte through a pipe: raised on one thread, waited for on another.
class Signal {
 public:
  Signal() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }
  ~Signal() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  void raise() const {
    const char byte = 1;
    (void)!::write(fds_[1], &byte, 1);
  }
  // False when nothing came within a limit far beyond any normal wait.
  bool wait() const {
    pollfd ready{fds_[0], POLLIN, 0};
    char byte = 0;
    return ::poll(&ready, 1, 20000) == 1 && ::read(fds_[0], &byte, 1) == 1;
  }

 private:
  int fds_[2] = {-1, -1};
};

// Raises its signal when the thread that made it ends, after the thread's start routine (the
// bundle's code) has returned.
struct RaiseAtThreadEnd {
  const Signal* ended;
  ~RaiseAtThreadEnd() { ended->raise(); }
};

class WaitingHost {
 public:
  WaitingHost() {
    record_.clap_version = CLAP_VERSION_INIT;
    record_.host_data = this;
    record_.name = "waiting-host";
    record_.vendor = "Quorvane";
    record_.url = "";
    record_.version = "1.0.0";
    record_.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
    record_.request_restart = [](const clap_host_t*) {};
    record_.request_process = [](const clap_host_t*) {};
    record_.request_callback = [](const clap_host_t* h) {
      static_cast<WaitingHost*>(h->host_data)->request_callback();
    };
  }
  const clap_host_t* get() const { return &record_; }

  std::mutex main_lock;  // held by the main thread while it destroys the plug-in
  std::atomic<int> requests{0};  // from threads other than the main thread
  Signal entered;  // a request began
  Signal ended;    // a thread that made a request ended

 private:
  void request_callback() {
    if (std::this_thread::get_id() == main_thread_) return;
    thread_local RaiseAtThreadEnd at_end{&ended};
    ++requests;
    entered.raise();
    std::lock_guard wait_for_main(main_lock);
  }

  clap_host_t record_{};
  const std::thread::id main_thread_ = std::this_thread::get_id();
};

struct Loaded {
  void* handle = nullptr;
  const clap_plugin_entry_t* entry = nullptr;
};

// Loads the bundle and destroys an instance of it while the loop's watcher waits in `host`'s
// request_callback for the lock the caller holds. The entry stays initialised.
void destroy_while_the_watcher_waits(WaitingHost& host, Loaded& loaded) {
  loaded.handle = ::dlopen(kBundlePath, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(loaded.handle, nullptr) << ::dlerror();
  loaded.entry = static_cast<const clap_plugin_entry_t*>(::dlsym(loaded.handle, "clap_entry"));
  ASSERT_NE(loaded.entry, nullptr);
  ASSERT_TRUE(loaded.entry->init(kBundlePath));
  const auto* factory = static_cast<const clap_plugin_factory_t*>(
      loaded.entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  ASSERT_NE(factory, nullptr);
  const clap_plugin_t* plugin = factory->create_plugin(factory, host.get(),
                                                       "com.quor-vane.brimlet-pro");
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(plugin->init(plugin));
  // The test bundle wakes the main thread's loop as it activates: the watcher asks.
  ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 256));
  ASSERT_TRUE(host.entered.wait()) << "the watcher never called request_callback";
  plugin->deactivate(plugin);
  plugin->destroy(plugin);  // returning at all is the point: it must not wait for the watcher
}

bool mapped() {
  void* handle = ::dlopen(kBundlePath, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) ::dlclose(handle);
  return handle != nullptr;
}

std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    names.push_back(name);
  }
  return names;
}

size_t watcher_threads() {
  return std::ranges::count(thread_names(), core_foundation::MainLoopWatcher::kThreadName);
}

TEST(RequestCallbackUnload, DestroyAndUnloadNeverWaitForOrPullCodeFromUnderAHostCallback) {
  const size_t threads = thread_names().size();
  {
    SCOPED_TRACE("the host answers before the last deinit");
    WaitingHost host;
    Loaded loaded;
    {
      std::unique_lock held(host.main_lock);
      ASSERT_NO_FATAL_FAILURE(destroy_while_the_watcher_waits(host, loaded));
    }
    ASSERT_TRUE(host.ended.wait());
    loaded.entry->deinit();
    ASSERT_EQ(::dlclose(loaded.handle), 0);
    EXPECT_FALSE(mapped());
    EXPECT_EQ(watcher_threads(), 0u);
    EXPECT_EQ(thread_names().size(), threads);
    EXPECT_EQ(host.requests.load(), 1) << "asked again after destroy";
  }
  {
    // Last: the bundle stays mapped for the rest of the process.
    SCOPED_TRACE("the host still waits at the last deinit");
    WaitingHost host;
    Loaded loaded;
    std::unique_lock held(host.main_lock);
    ASSERT_NO_FATAL_FAILURE(destroy_while_the_watcher_waits(host, loaded));
    loaded.entry->deinit();
    ASSERT_EQ(::dlclose(loaded.handle), 0);
    EXPECT_TRUE(mapped());
    EXPECT_EQ(watcher_threads(), 1u);
    held.unlock();
    // Back into the bundle's code, and out of it, without a fault.
    ASSERT_TRUE(host.ended.wait());
    EXPECT_EQ(host.requests.load(), 1) << "asked again after destroy";
  }
}

}  // namespace
