#pragma once

namespace tarvel {

/// The application's entry: builds the application object and runs its event loop.
int appMain(int argc, char** argv);

} // namespace tarvel
