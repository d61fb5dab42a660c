#include "zorv_log/file_logger.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "base/fatal.h"
#include "user_dirs/user_dirs.h"
#include "zorv_log/level_filter.h"
#include "zorv_log/line_format.h"
#include "zorv_log/log.h"
#include "zorv_log/rt.h"
#include "zorv_log/src/logger_state.h"
#include "zorv_log/src/writer_queue.h"

namespace zorv_log::file_logger {
namespace fs = std::filesystem;
namespace {

constexpr auto kWriterWakeUp = std::chrono::milliseconds(20);
constexpr std::string_view kFatalTarget = "base::fatal";

// Writes every byte, retrying short writes and interrupted calls.
base::Status<LogError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::error_code ec(errno, std::system_category());
      return base::err(LogError{ec, ec.message()});
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return base::Unit{};
}

void write_stderr_line(std::string_view text) { (void)write_all(STDERR_FILENO, text); }

struct LogFile {
  explicit LogFile(int f) : fd(f) {}
  ~LogFile() { ::close(fd); }
  const int fd;
  std::mutex mutex;
};

struct SinkNone {};
struct SinkStderrOnly {};
using LogSink = std::variant<SinkNone, std::shared_ptr<LogFile>, SinkStderrOnly>;

class ZorvLogger;

struct OwnedConfig {
  LogLocationMode location_mode;
  std::string path;
  std::string base_name;
};

// Read on the audio thread (through rt_log_enabled): constant-initialised, never allocated.
constinit std::atomic<FileLoggerShared*> g_runtime{nullptr};  // kept alive by the logger
constinit std::atomic<ZorvLogger*> g_logger{nullptr};
constinit std::atomic<uint32_t> g_live_instance_count{0};

// The rest of the set-once state of an installation; allocated on first use and freed only
// by uninstall_plugin_logger, never at exit, so that threads still logging while the process
// exits never see it destroyed.
struct ProcessState {
  std::once_flag install_once;
  std::mutex paths_mutex;
  bool paths_recorded = false;
  std::optional<fs::path> current_file;
  std::optional<fs::path> current_dir;
};

constinit std::atomic<ProcessState*> g_process{nullptr};
constinit std::mutex g_process_mutex;

ProcessState& process() {
  if (ProcessState* state = g_process.load(std::memory_order_acquire)) return *state;
  std::lock_guard<std::mutex> lock(g_process_mutex);
  ProcessState* state = g_process.load(std::memory_order_relaxed);
  if (state == nullptr) {
    state = new ProcessState();
    g_process.store(state, std::memory_order_release);
  }
  return *state;
}

void set_current_log_paths(std::optional<fs::path> file) {
  ProcessState& p = process();
  std::lock_guard<std::mutex> lock(p.paths_mutex);
  if (p.paths_recorded) return;
  p.paths_recorded = true;
  if (file) {
    p.current_dir = file->parent_path();
    p.current_file = std::move(file);
  }
}

}  // namespace

// Lock order: the logger's output lock, then `lifecycle_mutex`, then one of the config,
// sender, worker or sink locks (never two), and a LogFile's mutex innermost under the sink lock.
struct FileLoggerShared : std::enable_shared_from_this<FileLoggerShared> {
  explicit FileLoggerShared(OwnedConfig c) : config(std::move(c)) {}

  std::mutex sink_mutex;
  LogSink sink = SinkNone{};

  std::mutex sender_mutex;
  std::shared_ptr<WriterQueue> sender;

  std::mutex lifecycle_mutex;

  std::mutex config_mutex;
  std::optional<OwnedConfig> config;

  std::mutex worker_mutex;
  std::optional<std::thread> worker;

  std::atomic<uint64_t> dropped_records{0};
  std::atomic<bool> sync_mode{true};
  std::atomic<bool> file_opened{false};
};

namespace {

// Caller holds the sink lock. Standard error is best effort: a host that closed it must not
// cost the file its lines.
base::Status<LogError> write_to_sink(FileLoggerShared& shared, std::string_view bytes) {
  if (std::holds_alternative<SinkNone>(shared.sink)) return base::Unit{};
  if (std::holds_alternative<SinkStderrOnly>(shared.sink)) return write_all(STDERR_FILENO, bytes);
  (void)write_all(STDERR_FILENO, bytes);
  LogFile& file = *std::get<std::shared_ptr<LogFile>>(shared.sink);
  std::lock_guard<std::mutex> lock(file.mutex);
  return write_all(file.fd, bytes);
}

base::Status<LogError> write_direct(FileLoggerShared& shared, std::string_view bytes) {
  std::lock_guard<std::mutex> lock(shared.sink_mutex);
  return write_to_sink(shared, bytes);
}

base::Status<LogError> flush_sink(FileLoggerShared& shared) {
  std::lock_guard<std::mutex> lock(shared.sink_mutex);
  if (std::holds_alternative<SinkNone>(shared.sink)) return base::Unit{};
  // Lines go out with write(2) unbuffered; only stdio's own stderr buffer may hold text.
  if (std::fflush(stderr) != 0) {
    const std::error_code ec(errno, std::system_category());
    return base::err(LogError{ec, ec.message()});
  }
  return base::Unit{};
}

LogSink unopened_log_file(const fs::path& path, const std::error_code& error) {
  write_stderr_line(fmt::format("Failed to open log file '{}': {}\n", path.string(), error.message()));
  set_current_log_paths(std::nullopt);
  return SinkStderrOnly{};
}

// The sink over the open file `fd` at `path`.
LogSink adopt_log_file(int fd, const fs::path& path) {
  // With standard error closed the file may land on descriptor 2, where every stderr write
  // would repeat the line in it: keep the file above the standard descriptors. (A copy keeps
  // the file's lock, which belongs to the open file, not to the descriptor.)
  if (fd <= STDERR_FILENO) {
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (high >= 0) {
      ::close(fd);
      fd = high;
    }
  }
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  set_current_log_paths(ec ? path : canonical);
  return std::make_shared<LogFile>(fd);
}

LogSink create_log_file(const fs::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return unopened_log_file(path, std::error_code(errno, std::system_category()));
  return adopt_log_file(fd, path);
}

// "<prefix> Latest.log" in `folder` when no live process writes it, else a file of this
// process's own; the archives beyond the kept number go.
LogSink open_shared_folder_log(const fs::path& latest, const fs::path& folder,
                               const std::string& prefix) {
  auto owned = open_owned_log_file(latest, prefix, log_timestamp(), static_cast<long>(::getpid()));
  if (owned.ok() && owned->archive_failure) {
    write_stderr_line(fmt::format("Failed to archive latest log file '{}': {}\n", latest.string(),
                                  owned->archive_failure->message));
  }
  prune_log_files(folder, prefix);
  if (!owned.ok()) return unopened_log_file(latest, owned.error().code);
  return adopt_log_file(owned->fd, owned->path);
}

std::optional<fs::path> resolve_latest_path(const OwnedConfig& config) {
  switch (config.location_mode) {
    case LogLocationMode::Standard: {
      const std::string name = sanitize_log_file_name(config.base_name);
      const char* dir = std::getenv(kLogDirVariable);
      if (dir != nullptr && *dir != '\0' && is_valid_utf8(dir)) return latest_log_path(dir, name);
      const std::optional<fs::path> state = user_dirs::state_home();
      if (!state) return std::nullopt;
      return latest_log_path(*state / user_dirs::kMakerFolderName / config.base_name, name);
    }
    case LogLocationMode::Folder:
      return latest_log_path(config.path, sanitize_log_file_name(config.base_name));
    case LogLocationMode::File:
      return fs::path(config.path);
    case LogLocationMode::StderrOnly:
      break;
  }
  return std::nullopt;
}

// Caller holds the lifecycle lock.
void open_log_file_locked(FileLoggerShared& shared) {
  if (shared.file_opened.load(std::memory_order_acquire)) return;
  std::optional<OwnedConfig> config;
  {
    std::lock_guard<std::mutex> lock(shared.config_mutex);
    config.swap(shared.config);
  }
  LogSink sink = SinkStderrOnly{};
  const std::optional<fs::path> path = config ? resolve_latest_path(*config) : std::nullopt;
  if (!path) {
    set_current_log_paths(std::nullopt);
  } else {
    const std::string name = path->filename().string();
    if (is_valid_utf8(name) && name.size() >= kLatestSuffix.size() &&
        name.compare(name.size() - kLatestSuffix.size(), kLatestSuffix.size(), kLatestSuffix) == 0 &&
        path->has_parent_path()) {
      const std::string prefix = name.substr(0, name.size() - kLatestSuffix.size());
      const fs::path folder = path->parent_path();
      std::error_code ec;
      if (!fs::exists(folder, ec)) fs::create_directories(folder, ec);
      if (ec) {
        write_stderr_line(fmt::format("Failed to create log directory '{}': {}\n",
                                      folder.string(), ec.message()));
        set_current_log_paths(std::nullopt);
      } else {
        sink = open_shared_folder_log(*path, folder, prefix);
      }
    } else {
      sink = create_log_file(*path);
    }
  }
  {
    std::lock_guard<std::mutex> lock(shared.sink_mutex);
    shared.sink = std::move(sink);
  }
  shared.file_opened.store(true, std::memory_order_release);
}

void open_log_file(FileLoggerShared& shared) {
  if (shared.file_opened.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lifecycle(shared.lifecycle_mutex);
  open_log_file_locked(shared);
}

// Writer thread only.
void write_rt_line(FileLoggerShared& shared, const rt::RtLogRecord& record) {
  const std::string_view target =
      is_valid_utf8(record.target_view()) ? record.target_view() : "<invalid utf8>";
  const std::string_view message =
      is_valid_utf8(record.message_view()) ? record.message_view() : "<invalid utf8>";
  const std::string line = fmt::format("[{} {} {}] [rt] seq={} {}\n", log_timestamp(),
                                       level_name(record.level), target, record.sequence, message);
  (void)write_direct(shared, line);
}

void drain_rt_log(FileLoggerShared& shared) {
  rt::drain_rt_ring([&](const rt::RtLogRecord& record) { write_rt_line(shared, record); });
}

void report_dropped_records(FileLoggerShared& shared) {
  const uint64_t dropped = shared.dropped_records.exchange(0, std::memory_order_acq_rel);
  if (dropped == 0) return;
  (void)write_direct(shared, fmt::format("[zorv_log] dropped {} async file log records\n", dropped));
}

void log_writer_loop(std::shared_ptr<FileLoggerShared> shared, std::shared_ptr<WriterQueue> queue) {
  try {
    while (true) {
      std::optional<LogWriterMessage> message;
      const auto status = queue->receive_until(std::chrono::steady_clock::now() + kWriterWakeUp, message);
      if (status == WriterQueue::ReceiveStatus::Closed) break;
      report_dropped_records(*shared);
      if (status == WriterQueue::ReceiveStatus::Message) {
        if (auto* line = std::get_if<std::string>(&*message)) {
          (void)write_direct(*shared, *line);
        } else {
          drain_rt_log(*shared);
          std::get<FlushReplySender>(*message).send(flush_sink(*shared));
          continue;
        }
      }
      drain_rt_log(*shared);
    }
    report_dropped_records(*shared);
    drain_rt_log(*shared);
    (void)flush_sink(*shared);
  } catch (...) {
    // Out of memory on this thread: stop; loggers fall back to writing synchronously.
  }
  queue->close_receiving();
}

void start_log_writer(FileLoggerShared& shared) {
  open_log_file(shared);
  std::lock_guard<std::mutex> lifecycle(shared.lifecycle_mutex);
  {
    std::lock_guard<std::mutex> lock(shared.worker_mutex);
    if (shared.worker) return;
  }
  auto queue = std::make_shared<WriterQueue>(kWriterQueueCapacity);
  std::thread thread;
  try {
    thread = std::thread(log_writer_loop, shared.shared_from_this(), queue);
    // Named here rather than by the thread itself, so it carries the name once started.
    pthread_setname_np(thread.native_handle(), "zorv-log-writer");
  } catch (const std::system_error& e) {
    (void)write_direct(shared, fmt::format("[zorv_log] failed to start async file log worker: {}\n",
                                           e.what()));
    shared.sync_mode.store(true, std::memory_order_release);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(shared.sender_mutex);
    shared.sender = queue;
  }
  {
    std::lock_guard<std::mutex> lock(shared.worker_mutex);
    if (shared.worker && shared.worker->joinable()) shared.worker->detach();
    shared.worker = std::move(thread);
  }
  rt::enable_rt_log();
  shared.sync_mode.store(false, std::memory_order_release);
}

void shutdown_log_writer(FileLoggerShared& shared) {
  std::lock_guard<std::mutex> lifecycle(shared.lifecycle_mutex);
  rt::disable_rt_log();
  shared.sync_mode.store(true, std::memory_order_release);
  {
    std::lock_guard<std::mutex> lock(shared.sender_mutex);
    if (shared.sender) shared.sender->close_sending();
    shared.sender.reset();
  }
  std::lock_guard<std::mutex> lock(shared.worker_mutex);
  if (shared.worker) {
    if (shared.worker->joinable()) shared.worker->join();
    shared.worker.reset();
  }
}

// The filter logger's only output.
class LazyFileWriter {
 public:
  explicit LazyFileWriter(FileLoggerShared& shared) : shared_(shared) {}

  base::Status<LogError> write(std::string_view bytes) {
    open_log_file(shared_);
    if (g_live_instance_count.load(std::memory_order_acquire) != 0) start_log_writer(shared_);
    if (!shared_.sync_mode.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> lock(shared_.sender_mutex);
      if (!shared_.sender) {
        shared_.sync_mode.store(true, std::memory_order_release);
      } else {
        switch (shared_.sender->try_send(std::string(bytes))) {
          case WriterQueue::SendResult::Accepted:
            return base::Unit{};
          case WriterQueue::SendResult::Full:
            shared_.dropped_records.fetch_add(1, std::memory_order_acq_rel);
            return base::Unit{};
          case WriterQueue::SendResult::Closed:
            shared_.sync_mode.store(true, std::memory_order_release);
            break;
        }
      }
    }
    std::lock_guard<std::mutex> lifecycle(shared_.lifecycle_mutex);
    return write_direct(shared_, bytes);
  }

  base::Status<LogError> flush() {
    if (shared_.sync_mode.load(std::memory_order_acquire)) return flush_sink(shared_);
    return base::Unit{};
  }

 private:
  FileLoggerShared& shared_;
};

class ZorvLogger final : public Logger {
 public:
  explicit ZorvLogger(std::shared_ptr<FileLoggerShared> shared)
      : shared_(std::move(shared)), writer_(*shared_) {}

  bool enabled(Level level, std::string_view target) const override {
    return filter().enabled(level, target);
  }

  void log(const Record& record) override {
    const LevelFilter& f = filter();
    if (!f.enabled(record.level, record.target)) return;
    const std::string line = format_log_line(rfc3339_utc(std::chrono::system_clock::now()),
                                             record.level, record.target, record.message, colour_);
    std::lock_guard<std::mutex> lock(output_mutex_);
    (void)writer_.write(line);
    (void)writer_.flush();
  }

  void flush() override { (void)filter(); }

  // Lock-free once built; none before.
  const LevelFilter* built_filter() const {
    return built_.load(std::memory_order_acquire) ? &*filter_ : nullptr;
  }

 private:
  const LevelFilter& filter() const {
    std::call_once(build_once_, [this] { build(); });
    const Level most = filter_->max_level();
    set_max_level(most);
    rt::set_rt_level_cache(most);
    return *filter_;
  }

  void build() const {
    const char* value = std::getenv(kLogFilterVariable);
    ParsedLevelFilter parsed =
        parse_level_filter(value ? std::optional<std::string_view>(value) : std::nullopt);
    // The filter is not in force yet, so its complaints go straight to standard error.
    for (const auto& warning : parsed.warnings) {
      write_stderr_line(fmt::format("warning: {}, ignoring it\n", warning));
    }
    const char* style = std::getenv(kLogStyleVariable);
    colour_ = style != nullptr && std::string_view(style) == "always";
    filter_.emplace(std::move(parsed.filter));
    built_.store(true, std::memory_order_release);
  }

  std::shared_ptr<FileLoggerShared> shared_;
  mutable std::once_flag build_once_;
  mutable std::optional<LevelFilter> filter_;
  mutable std::atomic<bool> built_{false};
  mutable bool colour_ = false;
  std::mutex output_mutex_;
  LazyFileWriter writer_;
};

// Puts the fatal text into the log file too (base::fatal has written it to stderr already).
// Tries the locks for a while only: the failing thread may hold one of them.
void fatal_hook(std::string_view message) {
  FileLoggerShared* shared = g_runtime.load(std::memory_order_acquire);
  if (shared == nullptr) return;
  const std::string line = format_log_line(rfc3339_utc(std::chrono::system_clock::now()),
                                           Level::Error, kFatalTarget, message);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::unique_lock<std::mutex> sink(shared->sink_mutex, std::try_to_lock);
    if (!sink.owns_lock()) {
      std::this_thread::yield();
      continue;
    }
    if (auto* file = std::get_if<std::shared_ptr<LogFile>>(&shared->sink)) {
      std::unique_lock<std::mutex> lock((*file)->mutex, std::try_to_lock);
      if (lock.owns_lock()) (void)write_all((*file)->fd, line);
    }
    return;
  }
}

std::shared_ptr<FileLoggerShared> install_logger(const PluginLogConfig& config) {
  auto shared = std::make_shared<FileLoggerShared>(OwnedConfig{
      config.location_mode, std::string(config.path), std::string(config.base_name)});
  rt::set_rt_level_cache(Level::Info);
  auto* logger = new ZorvLogger(shared);
  if (!set_logger(logger)) {
    delete logger;
    shutdown_log_writer(*shared);
    rt::init_rt_ring();
    return nullptr;
  }
  g_logger.store(logger, std::memory_order_release);
  set_max_level(Level::Trace);
  g_runtime.store(shared.get(), std::memory_order_release);  // kept alive by the logger
  rt::init_rt_ring();
  base::set_fatal_hook(&fatal_hook);
  return shared;
}

std::shared_ptr<FileLoggerShared> installed_runtime() {
  FileLoggerShared* shared = g_runtime.load(std::memory_order_acquire);
  return shared ? shared->shared_from_this() : nullptr;
}

}  // namespace

std::optional<bool> log_filter_enabled(Level level, std::string_view target) {
  const ZorvLogger* logger = g_logger.load(std::memory_order_acquire);
  if (logger == nullptr) return std::nullopt;
  if (const LevelFilter* filter = logger->built_filter()) return filter->enabled(level, target);
  return level != Level::Off && level <= Level::Info;
}

AsyncFileLoggerGuard::AsyncFileLoggerGuard(std::shared_ptr<FileLoggerShared> shared)
    : shared_(std::move(shared)) {}

AsyncFileLoggerGuard::~AsyncFileLoggerGuard() {
  if (g_live_instance_count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    shutdown_log_writer(*shared_);
  }
}

PluginLogRuntime::PluginLogRuntime(std::shared_ptr<FileLoggerShared> shared)
    : shared_(std::move(shared)) {}

std::unique_ptr<AsyncFileLoggerGuard> PluginLogRuntime::retain_instance() const {
  if (!shared_) return nullptr;
  if (g_live_instance_count.fetch_add(1, std::memory_order_acq_rel) == 0) {
    open_log_file(*shared_);
    start_log_writer(*shared_);
  }
  return std::make_unique<AsyncFileLoggerGuard>(shared_);
}

std::optional<PluginLogRuntime> configure_plugin(const PluginLogConfig& config) {
  std::call_once(process().install_once, [&] { (void)install_logger(config); });
  auto shared = installed_runtime();
  if (!shared) return std::nullopt;
  return PluginLogRuntime(std::move(shared));
}

std::unique_ptr<AsyncFileLoggerGuard> configure_standalone(const PluginLogConfig& config) {
  auto runtime = configure_plugin(config);
  if (!runtime) return nullptr;
  return runtime->retain_instance();
}

bool uninstall_plugin_logger() {
  if (g_live_instance_count.load(std::memory_order_acquire) != 0) return false;
  ZorvLogger* logger = g_logger.exchange(nullptr, std::memory_order_acq_rel);
  if (logger != nullptr) {
    (void)clear_logger(logger);
    base::set_fatal_hook(nullptr);
    FileLoggerShared* shared = g_runtime.exchange(nullptr, std::memory_order_acq_rel);
    // The last instance guard stopped the writer already; this makes sure of it.
    if (shared != nullptr) shutdown_log_writer(*shared);
    // Drops the logger's hold on the shared state: the log file closes with the last one.
    delete logger;
  }
  rt::free_rt_ring();
  delete g_process.exchange(nullptr, std::memory_order_acq_rel);
  return true;
}

std::optional<fs::path> current_log_file() {
  ProcessState* p = g_process.load(std::memory_order_acquire);
  if (p == nullptr) return std::nullopt;
  std::lock_guard<std::mutex> lock(p->paths_mutex);
  return p->current_file;
}

std::optional<fs::path> current_log_dir() {
  ProcessState* p = g_process.load(std::memory_order_acquire);
  if (p == nullptr) return std::nullopt;
  std::lock_guard<std::mutex> lock(p->paths_mutex);
  return p->current_dir;
}

base::Status<LogError> flush_pending_logs_blocking() {
  auto shared = installed_runtime();
  if (!shared) return base::Unit{};
  open_log_file(*shared);
  std::lock_guard<std::mutex> lifecycle(shared->lifecycle_mutex);
  std::shared_ptr<WriterQueue> sender;
  {
    std::lock_guard<std::mutex> lock(shared->sender_mutex);
    sender = shared->sender;
  }
  if (!sender) return flush_sink(*shared);
  auto reply = std::make_shared<FlushReply>();
  if (!sender->send(FlushReplySender(reply))) {
    return base::err(LogError{{}, "log writer disconnected"});
  }
  std::optional<FlushOutcome> outcome = reply->wait();
  if (!outcome) return base::err(LogError{{}, "log flush reply disconnected"});
  return std::move(*outcome);
}

base::Result<std::vector<fs::path>, LogError> collect_recent_log_files(size_t max_files,
                                                                       uint64_t max_bytes) {
  const std::optional<fs::path> current = current_log_file();
  if (!current) return base::err(LogError{{}, "zorv_log is not writing to a log file"});
  return collect_log_files_beside(*current, max_files, max_bytes);
}

}  // namespace zorv_log::file_logger
