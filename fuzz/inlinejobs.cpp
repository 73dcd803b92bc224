// The fuzzers run a batch of jobs one after another on the calling thread: the readers are what
// is being tried, not the pool's threads.
#include "media/jobpool.h"

void runParallelJobs(const std::vector<JobPool::Job> &jobs)
{
    for (const JobPool::Job &job : jobs)
        job();
}
