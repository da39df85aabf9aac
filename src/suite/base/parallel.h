// Work spread over the processors suite may use: the statistics of a
// thousand comparisons, each on its own, once the runs are in.
#ifndef SUITE_PARALLEL_H
#define SUITE_PARALLEL_H

#include <cstddef>
#include <functional>

// The processors this process may run on (its affinity), at least 1.
int processors();

// Calls work(i) for every i below n, on up to processors() threads, this
// one among them, and returns once every call has returned.  The calls must
// not share what they write.  Only where there is enough work to pay for
// them are threads started, and every one has ended on return, so that the
// process starts its programs with one thread, as it must; they take no
// signal, which the calling thread takes as ever.  Where no thread can be
// started, the calling thread does it all.
void parallel_for(std::size_t n, const std::function<void(std::size_t)> &work);

#endif
