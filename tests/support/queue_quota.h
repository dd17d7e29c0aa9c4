// A stand-in for the limit Windows puts on a thread's queue: a post is refused with
// ERROR_NOT_ENOUGH_QUOTA once the target thread's queue holds `limit` posted messages
// (10,000 on Windows). Wine has no such limit. Seam build only: the stand-in takes the
// library's posts through core/platform.h's table, so only the library's own posts are
// counted; a thread's queue is seen emptying through a message hook on it, set on the
// library's worker threads as their loop starts and on others by Watch().
#ifndef AUSRVC_TESTS_SUPPORT_QUEUE_QUOTA_H
#define AUSRVC_TESTS_SUPPORT_QUEUE_QUOTA_H

namespace testing_support {

class QueueQuota {
public:
    // One at a time, installed for its life.
    explicit QueueQuota(long limit);
    ~QueueQuota();
    QueueQuota(const QueueQuota&) = delete;
    QueueQuota& operator=(const QueueQuota&) = delete;

    // The calling thread's retrievals are counted from now on (a thread that runs its own
    // loop, such as the main context's).
    static void Watch();
    // Posts refused so far.
    static long Refused();
};

}  // namespace testing_support

#endif
