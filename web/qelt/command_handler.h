// The page's named commands for one web view. The page posts a command message through
// `window.ipc.postMessage`; the handler runs the command registered under its name as a
// run-loop task and settles the page's promise with the command's result or error by
// evaluating a reply script. Every command of the editor goes through this one table.
// Single-threaded: the run-loop thread (the GUI thread).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "async/future.h"
#include "base/result.h"
#include "json/read.h"
#include "json/value.h"
#include "qelt/channel.h"
#include "qelt/webview.h"
#include "sylk/handlers.h"

namespace qelt {

// What a command ends with: a JSON success value or a JSON error value (normally a text,
// which the page receives as the message of an Error).
using CommandOutcome = base::Result<json::Value, json::Value>;

// What one command call receives. Valid on its own (owns copies of what it holds).
class CommandContext {
 public:
  CommandContext(std::string command, json::Value args, WebViewDispatch webview)
      : command_(std::move(command)), args_(std::move(args)), webview_(std::move(webview)) {}

  const std::string& command() const { return command_; }
  // The argument object.
  const json::Value& args() const { return args_; }
  // The web view whose page sent the call; when the handler knew which document sent it, bound
  // to that document (see WebViewDispatch), and so are the channels read from the arguments.
  const WebViewDispatch& webview() const { return webview_; }

  json::Value args_json() const { return args_; }

  // The argument `name` read as T (any type json::read_into reads). Errors are JSON texts:
  // "Missing argument '{}' for command '{}'" and "Failed to deserialize {}: {}".
  template <class T>
  base::Result<T, json::Value> arg(std::string_view name) const;

  // The argument `name`, a channel token made by the page, as a Channel to that page.
  base::Result<Channel, json::Value> channel(std::string_view name) const;

 private:
  base::Result<const json::Value*, json::Value> member(std::string_view name) const;
  json::Value deserialize_error(std::string_view name, std::string_view reason) const;

  std::string command_;
  json::Value args_;
  WebViewDispatch webview_;
};

// A registered command: shared by the table and every call that runs it, so replacing a
// registration never ends a call that is still running.
class Command {
 public:
  using Function = std::function<async::Future<CommandOutcome>(CommandContext)>;

  Command(std::string name, Function function)
      : name_(std::move(name)), function_(std::move(function)) {}

  const std::string& name() const { return name_; }
  async::Future<CommandOutcome> call(CommandContext context) const {
    return function_(std::move(context));
  }

 private:
  std::string name_;
  Function function_;
};

class QeltCommandHandler {
 public:
  // An empty table and no web view yet.
  static std::shared_ptr<QeltCommandHandler> create() {
    return std::make_shared<QeltCommandHandler>();
  }

  // The web view replies go to, replacing an earlier one.
  void set_webview(WebViewDispatch webview) { webview_ = std::move(webview); }
  const std::optional<WebViewDispatch>& webview() const { return webview_; }

  // Registers a command that answers at once: `function(CommandContext)` gives a
  // base::Result<T, E> whose T and E are JSON values or convert to one. Replaces a command of
  // the same name.
  template <class F>
  QeltCommandHandler& register_command(std::string_view name, F function);
  // Registers a command that answers later: `function(CommandContext)` gives an
  // async::Future<base::Result<T, E>>.
  template <class F>
  QeltCommandHandler& register_async(std::string_view name, F function);

  // The command registered under `name` (exact bytes), if any.
  std::shared_ptr<const Command> find(std::string_view name) const;

  // Handles one page message: reads it, runs its command and answers the page. Run as a
  // task of the run loop. `sender`, when given, is the web view the message came from, bound
  // to the document that posted it: the command runs with it and the reply goes through it, so
  // a later document never receives the answer. Without it, the handler's web view as it is
  // at the start and at the end of the call.
  static async::Future<base::Unit> handle_ipc_message(
      std::shared_ptr<QeltCommandHandler> handler, std::string text,
      std::optional<WebViewDispatch> sender = std::nullopt);

 private:
  template <class R>
  static CommandOutcome to_outcome(R result);
  void insert(std::string_view name, Command::Function function);

  std::optional<WebViewDispatch> webview_;
  std::unordered_map<std::string, std::shared_ptr<const Command>> commands_;
};

// The page-message handler a web view is built with: every text the page posts is handed to
// the run loop (never handled inside the host's callback) and run there as a task of
// `handler`, bound to the document showing when the message arrived (a commit may come before
// the task runs). Without a run loop the text is dropped.
sylk::PageMessageHandler page_message_hook(std::shared_ptr<QeltCommandHandler> handler);

template <class T>
base::Result<T, json::Value> CommandContext::arg(std::string_view name) const {
  auto found = member(name);
  if (!found.ok()) return base::err(std::move(found).error());
  T value{};
  auto read = json::read_into(**found, value);
  // The reason alone: where in the page's message the value sat is no part of the text.
  if (!read.ok()) return base::err(deserialize_error(name, read.error().reason()));
  return value;
}

template <class R>
CommandOutcome QeltCommandHandler::to_outcome(R result) {
  if (result.ok()) return json::Value(std::move(result).value());
  return base::err(json::Value(std::move(result).error()));
}

template <class F>
QeltCommandHandler& QeltCommandHandler::register_command(std::string_view name, F function) {
  insert(name, [function = std::move(function)](CommandContext context) {
    return async::ready(to_outcome(function(std::move(context))));
  });
  return *this;
}

template <class F>
QeltCommandHandler& QeltCommandHandler::register_async(std::string_view name, F function) {
  insert(name, [function = std::move(function)](CommandContext context) {
    return async::map(function(std::move(context)),
                      [](auto result) { return to_outcome(std::move(result)); });
  });
  return *this;
}

}  // namespace qelt
