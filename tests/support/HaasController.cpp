#include "tests/support/HaasController.h"

namespace {

// A buffer mark never reached, yet far from overflowing the reader's sums.
constexpr int64_t kNever = int64_t(1) << 50;

FanucReader::Settings readerSettings(const HaasController::Settings& s) {
    FanucReader::Settings r;
    r.baud = s.baud;
    r.bitsPerCharacter = s.bitsPerCharacter;
    r.capacity = r.highWater = r.lowWater = kNever;
    r.expected = s.expected;
    r.silence = s.silence;
    r.askWithDc1 = true;
    r.repeatDc1After = 5;
    return r;
}

} // namespace

HaasController::HaasController(int master, const Settings& settings)
    : reader_(master, readerSettings(settings)) {}
