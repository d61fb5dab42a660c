// The envelope of a typed request from the editor to a device and of its reply. The
// framework forwards both without looking inside; the product defines the kinds. Owned
// values; moved between threads, never shared.
#pragma once

#include <any>
#include <string_view>
#include <typeindex>

namespace core_device_interface {

struct DeviceRequest {
  std::string_view request_id;  // the kind's name, static text
  std::any payload;             // reports its own type identity; empty payloads need no cell
  std::type_index response_type = typeid(void);  // the reply type the sender expects
};

struct DeviceResponse {
  std::string_view request_id;  // the id of the request it answers
  std::any payload;
};

}  // namespace core_device_interface
