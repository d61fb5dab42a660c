// The processors an instance hands the adapter: the active one runs on the audio thread
// (never blocking, locking or allocating), the inactive one takes parameter flushes while
// the instance is not active. One thread at a time uses a processor.
#pragma once

#include <cstdint>
#include <typeinfo>

#include "zorv_clap_adapter/interface/error.h"

namespace zorv_clap_adapter {

// The record of one process call and the host's event lists; declared with the process
// call and the host events.
struct ProcessContext;
class InputEvents;
class OutputEvents;

// The result of a successful process call, in CLAP's order (the CLAP status is the
// position plus one).
enum class ProcessStatus : uint8_t { Continue, ContinueIfNotQuiet, Tail, Sleep };

// A processor seen without its interface, so that its implementation can recover its own
// type when the processor comes back to it.
class AnyProcessor {
 public:
  template <class T>
  explicit AnyProcessor(T* object) : object_(object), type_(&typeid(T)) {}

  // The object when it is a T (exactly), else null.
  template <class T>
  T* downcast() const {
    return *type_ == typeid(T) ? static_cast<T*>(object_) : nullptr;
  }

 private:
  void* object_;
  const std::type_info* type_;
};

class ActiveProcessor {
 public:
  virtual ~ActiveProcessor() = default;
  virtual AnyProcessor as_any() = 0;
  virtual void reset() = 0;
  virtual PluginResult<ProcessStatus> process(ProcessContext& context) = 0;
  virtual PluginStatus flush_params(const InputEvents& input, OutputEvents& output) = 0;
};

class InactiveProcessor {
 public:
  virtual ~InactiveProcessor() = default;
  virtual AnyProcessor as_any() = 0;
  virtual PluginStatus flush_params(const InputEvents& input, OutputEvents& output) = 0;
};

}  // namespace zorv_clap_adapter
