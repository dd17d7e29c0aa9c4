// What became of a scenario's hand-overs, counted one hand-over at a time: an accepted one
// must have run exactly once or been released unrun, its work item released exactly once;
// a refused one must never have run, its item (if one was made) released at most once.
#ifndef AUSRVC_TESTS_STRESS_TALLY_H
#define AUSRVC_TESTS_STRESS_TALLY_H

#include <cstdint>

#include "ausrvc.h"

namespace stress {

struct Tally {
    long long accepted = 0, refused = 0, run = 0, releasedUnrun = 0, neither = 0;
    long long twice = 0, ranWhenRefused = 0, notReleased = 0, releasedTwice = 0;

    // One hand-over: its result, how often it ran, how often its work item was released.
    void Add(int32_t result, uint32_t runs, uint32_t releases) {
        releasedTwice += releases > 1;
        if (result != AUSRVC_OK) {
            ++refused;
            ranWhenRefused += runs != 0;
            return;
        }
        ++accepted;
        twice += runs > 1;
        notReleased += releases == 0;
        if (runs == 1 && releases == 1) {
            ++run;
        } else if (runs == 0 && releases == 1) {
            ++releasedUnrun;
        } else {
            ++neither;
        }
    }

    Tally& operator+=(const Tally& o) {
        accepted += o.accepted, refused += o.refused, run += o.run;
        releasedUnrun += o.releasedUnrun, neither += o.neither, twice += o.twice;
        ranWhenRefused += o.ranWhenRefused, notReleased += o.notReleased;
        releasedTwice += o.releasedTwice;
        return *this;
    }
};

}  // namespace stress

#endif
