// A web address handed to the desktop's handler (xdg-open, started with an argument vector,
// never a shell) with the handler's answer kept: whether it took the page. ShellExecute starts
// the same handler and forgets it; a caller that must tell the player when no browser takes
// the page watches the answer here. Any thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace compat {

enum class AddressOpen : int {
    Pending,  // the handler runs (a browser it keeps in the foreground, or still deciding)
    Opened,   // the handler ended with status 0
    Failed,   // it could not be started, or ended with another status (no browser took it)
};

using AddressOpenState = std::shared_ptr<std::atomic<AddressOpen>>;

// Starts the handler for the address (UTF-8) and answers a state that a waiting thread sets
// once the handler ends. An address that is not http or https is not handed on: Failed at once.
AddressOpenState OpenAddress(const std::string& address);

}  // namespace compat
