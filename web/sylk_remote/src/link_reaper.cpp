/*
 * A mutex-guarded queue feeds one worker thread: take() appends a link and starts the thread on
 * first use, and run() pops links in order and destroys them. The destructor raises the atomic
 * flag first, so that hand_over_ended_link() refuses from then on, and then joins the thread once
 * the queue is empty.
 */
#include "link_reaper.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace sylk_remote {
namespace {

// Set once the reaper is gone: a link handed over later stays with its owner.
std::atomic<bool> g_reaper_gone = false;

class LinkReaper {
 public:
  ~LinkReaper() {
    g_reaper_gone = true;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void take(std::unique_ptr<Endpoint> link) {
    {
      std::lock_guard lock(mutex_);
      links_.push_back(std::move(link));
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    changed_.notify_all();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || !links_.empty(); });
      if (links_.empty()) return;  // stopping, and everything handed over is finished
      std::unique_ptr<Endpoint> link = std::move(links_.front());
      links_.pop_front();
      lock.unlock();
      // Destroyed with the mutex released, so that take() does not wait behind a link that is slow
      // to finish.
      link.reset();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Endpoint>> links_;
  bool stopping_ = false;
  std::thread thread_;
};

LinkReaper& reaper() {
  static LinkReaper instance;
  return instance;
}

}  // namespace

bool hand_over_ended_link(std::unique_ptr<Endpoint>& link) {
  if (g_reaper_gone) return false;
  reaper().take(std::move(link));
  return true;
}

void keep_link_reaper_beyond_caller() { (void)reaper(); }

}  // namespace sylk_remote
