#include "process_launch/default_handler.h"

namespace process_launch {

base::Status<std::string> open_with_default_handler(ProgramLauncher& launcher,
                                                    const std::string& target) {
  return launcher.launch_detached(std::string(kDefaultHandlerProgram), {target});
}

}  // namespace process_launch
