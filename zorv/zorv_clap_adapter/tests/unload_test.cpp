// A bundle loaded and unloaded again and again, as hosts that scan plug-ins in their own
// process do: each unload gives back what the load took, the statically linked C++ runtime's
// own allocations included. A binary of its own, so that no other test holds the bundle.
#include <dlfcn.h>
#include <malloc.h>

#include <gtest/gtest.h>

#include <cstddef>

namespace {

constexpr const char* kBundlePath = ZORV_CLAP_TEST_PLUGIN_PATH;

TEST(BundleUnload, LoadingAndUnloadingLeavesNoHeapBehind) {
  constexpr int kCycles = 20;
  const auto cycle = [] {
    void* handle = ::dlopen(kBundlePath, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    ASSERT_EQ(::dlclose(handle), 0);
    // Really gone: nothing keeps the bundle mapped.
    ASSERT_EQ(::dlopen(kBundlePath, RTLD_NOW | RTLD_NOLOAD), nullptr);
  };
  cycle();  // the loader's own first-use allocations
  const size_t before = ::mallinfo2().uordblks;
  for (int i = 0; i < kCycles; ++i) cycle();
  // One lost exception pool of the C++ runtime alone is about 70 KiB.
  EXPECT_LT(::mallinfo2().uordblks - before, size_t{16 * 1024});
}

}  // namespace
