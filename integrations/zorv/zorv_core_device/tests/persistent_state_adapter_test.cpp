/*
 * Checks how plugin state is turned into a JSON envelope and back, using a fake owner and a fake
 * device. Saving writes out the state held by the owner. Restoring parses the bytes, asks the
 * owner for its parameter list and then hands the result to the device, which records it in
 * `loaded`. Failures on either path come back as PluginError values, except that a poisoned device
 * mutex ends the process.
 */
#include "zorv_core_device/persistent_state_adapter.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <string>

#include "fake_device.h"

namespace zorv_core_device {
namespace {

using namespace zorv_core_device::testing;
using zorv_clap_adapter::PluginError;

class PersistentStateAdapterTest : public ::testing::Test {
 protected:
  PersistentStateAdapterTest() {
    owner_->params = {{"Gain", "0 dB", NumericParam{}, 0.75, 0},
                      {"Mix", "100 %", NumericParam{}, 1.0, 1}};
  }

  std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

  // The raw pointer is for inspection only; the DeviceMutex built from it next owns the device.
  // The adapter is declared last because it is constructed from the mutex and the owner.
  FakeDevice* device_ = new FakeDevice();
  std::shared_ptr<DeviceMutex> mutex_ =
      std::make_shared<DeviceMutex>(std::unique_ptr<Device>(device_));
  std::shared_ptr<FakeOwner> owner_ = std::make_shared<FakeOwner>();
  PersistentStateAdapter adapter_{mutex_, owner_};
};

TEST_F(PersistentStateAdapterTest, SavesTheEnvelopeWithoutACompletionNotification) {
  owner_->state.device_state_version = 3;
  owner_->state.params = {{0, 0.5}, {5, 1.0}};
  owner_->state.custom_properties = {{"a", {1, 2}}};

  auto saved = adapter_.save_state();
  ASSERT_TRUE(saved.ok());
  // Each value is stored as the integer reading of its 64 bits, so 0.5 (0x3FE0000000000000)
  // becomes 4602678819172646912 and no decimal rounding can creep in.
  EXPECT_EQ(std::string(saved->bytes.begin(), saved->bytes.end()),
            R"({"format_version":1,"device_state_version":3,"params":[{"param_id":0,"value_bits":4602678819172646912},{"param_id":5,"value_bits":4607182418800017408}],"custom_properties":{"a":[1,2]}})");
  EXPECT_FALSE(saved->on_written);
}

TEST_F(PersistentStateAdapterTest, DeviceErrorsMapByTheirCode) {
  for (const auto& [code, want] :
       {std::pair{StatusCode::InvalidArgument, PluginError::invalid_parameter()},
        std::pair{StatusCode::DataLoss, PluginError::message("core device operation failed")}}) {
    owner_->fail_with = code;
    EXPECT_EQ(adapter_.save_state().error(), want);
    // Restoring asks the owner too, so a failure left set here would hide the device's own
    // refusal.
    owner_->fail_with.reset();

    device_->refuse_load_with = code;
    EXPECT_EQ(adapter_.restore_state(bytes(R"({"format_version":1,"device_state_version":1,"params":[]})")).error(),
              want);
    device_->refuse_load_with.reset();
  }
}

TEST_F(PersistentStateAdapterTest, UnreadableBytesLeaveTheDeviceUntouched) {
  for (std::string_view text :
       {"", "{}", R"({"format_version":2,"device_state_version":1,"params":[]})",
        R"({"format_version":3,"params":[{"param_id":1,"value":"0.25"}]})"}) {
    EXPECT_EQ(adapter_.restore_state(bytes(text)).error(), PluginError::invalid_state()) << text;
  }
  EXPECT_FALSE(device_->loaded.has_value());
}

TEST_F(PersistentStateAdapterTest, RestoresTheSavedStateWithValuesTheDeviceAccepts) {
  // The payload 0x123 sets this NaN apart from the plain quiet one, so the search below fails if
  // saving normalises it.
  const double nan_with_payload = std::bit_cast<double>(0x7ff8000000000123u);
  owner_->state.device_state_version = 4;
  owner_->state.params = {{0, nan_with_payload}, {1, -0.0}, {2, 0.25}};
  owner_->state.custom_properties = {{"say \"hi\"", {0, 255}}};
  auto saved = adapter_.save_state();
  ASSERT_TRUE(saved.ok());
  // The envelope keeps the bits the device gave.
  EXPECT_NE(std::string(saved->bytes.begin(), saved->bytes.end())
                .find(std::to_string(std::bit_cast<uint64_t>(nan_with_payload))),
            std::string::npos);

  ASSERT_TRUE(adapter_.restore_state(saved->bytes).ok());
  ASSERT_TRUE(device_->loaded.has_value());
  EXPECT_EQ(device_->loaded->device_state_version, 4u);
  EXPECT_EQ(device_->loaded->params.at(0), 0.75);  // NaN: the parameter's default
  // Bits are compared because -0.0 == 0.0 would hide a lost sign.
  EXPECT_EQ(std::bit_cast<uint64_t>(device_->loaded->params.at(1)),
            std::bit_cast<uint64_t>(-0.0));
  EXPECT_EQ(device_->loaded->params.at(2), 0.25);
  EXPECT_EQ(device_->loaded->custom_properties, owner_->state.custom_properties);

  // This accepted shape has plain decimal values and no device_state_version, so its
  // format_version, 7, takes that role. 1e400 is beyond a double and ends at 1.0, while -2 is
  // raised to 0.0.
  ASSERT_TRUE(adapter_.restore_state(bytes(R"({"format_version":7,"params":[{"param_id":0,"value":1e400},{"param_id":1,"value":-2}]})")).ok());
  EXPECT_EQ(device_->loaded->device_state_version, 7u);
  EXPECT_EQ(device_->loaded->params, (std::map<uint32_t, double>{{0, 1.0}, {1, 0.0}}));
}

TEST_F(PersistentStateAdapterTest, ParameterListFailureIsMapped) {
  owner_->fail_with = StatusCode::Internal;
  // The list is needed before loading, so its failure must leave the device without a partial
  // restore.
  EXPECT_EQ(adapter_.restore_state(bytes(R"({"format_version":1,"device_state_version":1,"params":[]})")).error(),
            PluginError::message("core device operation failed"));
  EXPECT_FALSE(device_->loaded.has_value());
}

using PersistentStateAdapterDeathTest = PersistentStateAdapterTest;

TEST_F(PersistentStateAdapterDeathTest, PoisonedDeviceLockStops) {
  mutex_->lock().poison();
  EXPECT_DEATH((void)adapter_.restore_state(bytes(R"({"format_version":1,"device_state_version":1,"params":[]})")),
               "CoreDevice mutex poisoned");
}

}  // namespace
}  // namespace zorv_core_device
