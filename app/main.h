#pragma once

namespace tarvel {

namespace host {
class HostRegistry;
}

/// The application's entry, run by the host once its main window and plug-ins are up: starts App
/// in the host's window with the host's engine and returns; the host runs the event loop.
/// Non-zero: App could not start.
int appMain(host::HostRegistry& host);

} // namespace tarvel
