#pragma once

class QThreadPool;

namespace tarvel {

/// The one thread that blurs shadows ahead of their first frame. One thread, not the shared pool:
/// a surface built behind the one shown asks for many blurs at once, and a thread of its own for
/// each (with its own allocator arena) kept a few MB more for the life of the process.
[[nodiscard]] QThreadPool& blurWorker();

} // namespace tarvel
