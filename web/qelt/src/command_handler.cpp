#include "qelt/command_handler.h"

#include <fmt/format.h>

#include "qelt/invoke_request.h"
#include "run_loop/run_loop.h"

namespace qelt {

base::Result<const json::Value*, json::Value> CommandContext::member(std::string_view name) const {
  const json::Value* value = args_.find(name);
  if (value == nullptr) {
    return base::err(
        json::Value(fmt::format("Missing argument '{}' for command '{}'", name, command_)));
  }
  return value;
}

json::Value CommandContext::deserialize_error(std::string_view name,
                                              std::string_view reason) const {
  return json::Value(fmt::format("Failed to deserialize {}: {}", name, reason));
}

base::Result<Channel, json::Value> CommandContext::channel(std::string_view name) const {
  auto token = arg<std::string>(name);
  if (!token.ok()) return base::err(std::move(token).error());
  auto id = parse_channel_token(*token);
  if (!id.ok()) return base::err(deserialize_error(name, id.error().text()));
  return Channel(*id, webview_);
}

void QeltCommandHandler::insert(std::string_view name, Command::Function function) {
  commands_.insert_or_assign(
      std::string(name), std::make_shared<const Command>(std::string(name), std::move(function)));
}

std::shared_ptr<const Command> QeltCommandHandler::find(std::string_view name) const {
  auto it = commands_.find(std::string(name));
  return it == commands_.end() ? nullptr : it->second;
}

namespace {

// One page message from its text to the reply: read it, find the command, run it, answer.
class IpcTask {
 public:
  IpcTask(std::shared_ptr<QeltCommandHandler> handler, std::string text)
      : handler_(std::move(handler)), text_(std::move(text)) {}

  async::Poll<base::Unit> poll(async::Context& cx) {
    if (!running_.valid()) {
      std::optional<CommandOutcome> outcome = start();
      if (outcome) {
        reply(*outcome);
        return base::Unit{};
      }
      if (!running_.valid()) return base::Unit{};  // nothing to answer
    }
    async::Poll<CommandOutcome> polled = running_.poll(cx);
    if (polled.is_pending()) return async::kPending;
    reply(polled.value());
    return base::Unit{};
  }

 private:
  // The outcome when the command does not run; otherwise starts it.
  std::optional<CommandOutcome> start() {
    auto request = parse_invoke_request(text_);
    if (!request.ok()) {
      // Answered when the page's error id can be read, so that its call does not hang.
      if (!request.error().error_id) return std::nullopt;
      error_id_ = *request.error().error_id;
      return base::err(
          json::Value(fmt::format("Invalid command message: {}", request.error().reason)));
    }
    callback_id_ = request->callback;
    error_id_ = request->error;
    std::shared_ptr<const Command> command = handler_->find(request->cmd);
    const std::optional<WebViewDispatch>& webview = handler_->webview();
    if (!webview || !webview->is_alive()) {
      return base::err(json::Value("WebView no longer exists"));
    }
    if (!command) return base::err(json::Value(fmt::format("Command not found: {}", request->cmd)));
    running_ =
        command->call(CommandContext(std::move(request->cmd), std::move(request->inner), *webview));
    return std::nullopt;
  }

  void reply(const CommandOutcome& outcome) {
    // The web view may have been set or replaced while the command ran.
    std::optional<WebViewDispatch> webview = handler_->webview();
    if (!webview) return;
    std::string script = outcome.ok() ? success_reply_script(callback_id_, outcome.value())
                                      : error_reply_script(error_id_, outcome.error());
    // A failure is logged by the dispatch; a web view that is gone gets nothing.
    (void)webview->post_evaluate_script(std::move(script));
  }

  std::shared_ptr<QeltCommandHandler> handler_;
  std::string text_;
  uint32_t callback_id_ = 0;
  uint32_t error_id_ = 0;
  async::Future<CommandOutcome> running_;
};

}  // namespace

async::Future<base::Unit> QeltCommandHandler::handle_ipc_message(
    std::shared_ptr<QeltCommandHandler> handler, std::string text) {
  return async::Future<base::Unit>(IpcTask(std::move(handler), std::move(text)));
}

sylk::PageMessageHandler page_message_hook(std::shared_ptr<QeltCommandHandler> handler) {
  return [handler = std::move(handler)](const sylk::HttpRequest& request) {
    auto sender = run_loop::RunLoop::sender();
    if (!sender.ok()) return;
    // Posted even on the run-loop thread: a command never runs inside the host's callback.
    (void)sender->post([handler, text = std::string(request.body_text())]() mutable {
      auto local = run_loop::RunLoop::current_local();
      if (!local.ok()) return;
      local->spawn(QeltCommandHandler::handle_ipc_message(handler, std::move(text)));
    });
  };
}

}  // namespace qelt
