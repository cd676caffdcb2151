// The scheduling class of the calling thread, for threads that do throughput work handed to
// them by a thread that must stay responsive (the server's workers and its user-interface
// thread). Internal.
#pragma once

namespace norvik::platform {

/// Puts the calling thread in the batch class (SCHED_BATCH): the same share of the processor
/// as before, but waking it never preempts the thread that is running, so that the thread
/// handing it work goes on until it waits itself. Threads it creates later inherit the class.
/// 0, or the errno value (nothing changes then).
int MakeCurrentThreadBatch() noexcept;

}  // namespace norvik::platform
