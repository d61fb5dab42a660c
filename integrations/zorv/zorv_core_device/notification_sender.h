// The push end of one editor subscription (a page channel of the embedded web view or one
// outside browser connection), as the notification hub uses it. Implemented by the GUI
// shell; callable from any thread.
#pragma once

#include "base/result.h"
#include "json/value.h"

namespace zorv_core_device {

class NotificationSender {
 public:
  virtual ~NotificationSender() = default;
  // True while the connection the sender belongs to exists.
  virtual bool is_connected() const = 0;
  // Delivers one value; the error is itself JSON ("GUI disconnected" once the connection
  // has gone).
  virtual base::Status<json::Value> send(const json::Value& message) = 0;
  // Identifies the connection: senders of one connection answer the same key.
  virtual const void* connection() const = 0;
};

}  // namespace zorv_core_device
