#include "transfer/Debit.h"

#include <algorithm>
#include <cmath>

void TDebit::start() {
    clock_.start();
    lectures_.clear();
}

void TDebit::note(int64_t faits) {
    note(faits, clock_.isValid() ? clock_.elapsed() : 0);
}

void TDebit::note(int64_t faits, int64_t ms) {
    lectures_.push_back({ms, faits});
    // The oldest reading kept is the last one at or before the window's start, so the rate
    // always spans the whole window once the transfer is that old.
    while (lectures_.size() >= 2 && lectures_[1].ms <= ms - kFenetreMs)
        lectures_.pop_front();
}

double TDebit::debit() const {
    if (lectures_.size() < 2)
        return -1;
    const Lecture& first = lectures_.front();
    const Lecture& last = lectures_.back();
    if (last.ms - first.ms < kMinimumMs)
        return -1;
    return std::max<int64_t>(last.faits - first.faits, 0) * 1000.0 / double(last.ms - first.ms);
}

int64_t TDebit::secondesRestantes(int64_t annonces) const {
    const double rate = debit();
    if (rate <= 0 || lectures_.empty())
        return -1;
    const int64_t reste = std::max<int64_t>(annonces - lectures_.back().faits, 0);
    return int64_t(std::ceil(reste / rate));
}

int TDebit::pourcent(int64_t faits, int64_t annonces) {
    if (annonces <= 0)
        return 100;
    return int(std::clamp<int64_t>(faits * 100 / annonces, 0, 100));
}
