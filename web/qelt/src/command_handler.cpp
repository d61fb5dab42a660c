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
  IpcTask(std::shared_ptr<QeltCommandHandler> handler, std::string text,
          std::optional<WebViewDispatch> sender)
      : handler_(std::move(handler)), text_(std::move(text)), sender_(std::move(sender)) {}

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
    const std::optional<WebViewDispatch> webview = target();
    if (!webview || !webview->is_alive()) {
      return base::err(json::Value("WebView no longer exists"));
    }
    if (!command) return base::err(json::Value(fmt::format("Command not found: {}", request->cmd)));
    running_ =
        command->call(CommandContext(std::move(request->cmd), std::move(request->inner), *webview));
    return std::nullopt;
  }

  // Where the command runs and its reply goes: the sender's document when it is known; else
  // the handler's web view, which may have been set or replaced while the command ran.
  std::optional<WebViewDispatch> target() const { return sender_ ? sender_ : handler_->webview(); }

  void reply(const CommandOutcome& outcome) {
    std::optional<WebViewDispatch> webview = target();
    if (!webview) return;
    std::string script = outcome.ok() ? success_reply_script(callback_id_, outcome.value())
                                      : error_reply_script(error_id_, outcome.error());
    // A failure is logged by the dispatch; a web view that is gone, or that shows a later
    // document by the time the reply would run, gets nothing.
    (void)webview->post_evaluate_script(std::move(script));
  }

  std::shared_ptr<QeltCommandHandler> handler_;
  std::string text_;
  std::optional<WebViewDispatch> sender_;
  uint32_t callback_id_ = 0;
  uint32_t error_id_ = 0;
  async::Future<CommandOutcome> running_;
};

}  // namespace

async::Future<base::Unit> QeltCommandHandler::handle_ipc_message(
    std::shared_ptr<QeltCommandHandler> handler, std::string text,
    std::optional<WebViewDispatch> sender) {
  return async::Future<base::Unit>(IpcTask(std::move(handler), std::move(text), std::move(sender)));
}

sylk::PageMessageHandler page_message_hook(std::shared_ptr<QeltCommandHandler> handler) {
  return [handler = std::move(handler)](const sylk::HttpRequest& request) {
    auto run_loop = run_loop::RunLoop::sender();
    if (!run_loop.ok()) return;
    // The document is taken now: by the time the task runs, the page may have been replaced.
    std::optional<WebViewDispatch> sender;
    if (handler->webview()) sender = handler->webview()->for_current_document();
    // Posted even on the run-loop thread: a command never runs inside the host's callback.
    (void)run_loop->post(
        [handler, text = std::string(request.body_text()), sender = std::move(sender)]() mutable {
          auto local = run_loop::RunLoop::current_local();
          if (!local.ok()) return;
          local->spawn(
              QeltCommandHandler::handle_ipc_message(handler, std::move(text), std::move(sender)));
        });
  };
}

}  // namespace qelt
