// A stress run of the thread pool shared by the unit tests and the ThreadSanitizer build.
#pragma once

#include <string>

namespace mwk_test {

// Runs producers that enqueue, wait for and cancel re-queueing tasks on a started pool.
// Returns an empty text when every check held, else what went wrong.
std::string RunThreadPoolStress(int producers, int tasksPerProducer);

}  // namespace mwk_test
