#include "util/TransferRate.h"

#include <algorithm>
#include <cmath>

namespace {

// How long (ms) the moving average remembers: older samples fade with this time constant.
constexpr double kWindowMs = 3000.0;
// Samples closer together than this are merged into the next one, so that a burst of tiny updates
// does not make the rate jump.
constexpr qint64 kMinSampleMs = 200;

} // namespace

void TransferRate::start(qint64 nowMs, qint64 bytesDone) {
    lastMs = nowMs;
    lastBytes = bytesDone;
    rate = 0;
    measured = false;
}

void TransferRate::update(qint64 nowMs, qint64 bytesDone) {
    const qint64 elapsed = nowMs - lastMs;
    if (elapsed < kMinSampleMs)
        return;
    const double sampleRate = static_cast<double>(bytesDone - lastBytes) * 1000.0 / static_cast<double>(elapsed);
    // The first sample is taken as it is; later ones weigh by how much time they cover.
    const double weight = measured ? 1.0 - std::exp(-static_cast<double>(elapsed) / kWindowMs) : 1.0;
    rate = std::max(0.0, rate + weight * (sampleRate - rate));
    measured = true;
    lastMs = nowMs;
    lastBytes = bytesDone;
}

qint64 TransferRate::secondsLeft(qint64 bytesTotal) const {
    if (!measured || rate <= 0)
        return -1;
    const qint64 left = std::max<qint64>(0, bytesTotal - lastBytes);
    return static_cast<qint64>(std::ceil(static_cast<double>(left) / rate));
}
