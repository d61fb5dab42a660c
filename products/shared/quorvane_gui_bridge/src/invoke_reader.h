// Reads large browser calls into JSON values on a thread of its own. A call's values cost far
// more than its bytes suggest (each number, string, array or object is a value of its own, an
// array or object a memory block too, all built and later freed), so that 800 KiB of small
// values holds a thread for a tenth of a second and more; the tick hands such calls here and
// takes their results up on later ticks, while the run loop goes on. Calls are read one at a
// time, in the order given. Made, used and dropped on the run-loop thread; the thread starts
// with the first call and is joined when the reader goes, after at most the call it reads.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "async/future.h"
#include "async/oneshot.h"
#include "base/result.h"
#include "quorvane_gui_bridge/src/browser_invoke.h"

namespace quorvane_gui_bridge::browser {

// A call read from its text, or why it could not be read (the text a dropped connection logs).
using InvokeRead = base::Result<Invoke, std::string>;

// read_invoke, with its error as text.
InvokeRead read_invoke_text(std::string_view text);

class InvokeReader {
 public:
  InvokeReader() = default;
  ~InvokeReader();
  InvokeReader(const InvokeReader&) = delete;
  InvokeReader& operator=(const InvokeReader&) = delete;

  // The call in `text`, once the thread has read it. A call whose future was dropped before
  // its turn is not read at all. When no thread can be had, the call is read here and now.
  async::Future<InvokeRead> read(std::string text);

 private:
  struct Job {
    std::string text;
    async::oneshot::Sender<InvokeRead> answer;
  };
  // Guarded by `mutex`, which is only held to queue or take a job, never while one is read.
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopping = false;
  };

  static void run(Shared& shared);

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::thread thread_;
};

}  // namespace quorvane_gui_bridge::browser
