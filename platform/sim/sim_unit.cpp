/* sim_unit.cpp: the simulated unit: what it hears and what it shows. */
#include "platform/sim/sim_unit.h"

#include <mutex>
#include <vector>

#include "common/bytes.h"
#include "platform/sim/bench_sim.h"
#include "platform/sim/sim_internal.h"
#include "platform/sim/unit_model.h"

namespace {

// Holds the one unit description, amplifier flag and decoded image that status reads are computed
// from. SimUnitHear replaces the samples, and SimUnitStatusAt then evaluates them at a play
// position against the current unit and amplifier. The two setters lock the bench themselves, so
// their caller must not already hold that lock; the other functions take no lock.
struct SimUnit {
    UnitDescription unit;
    int amplifier = 0;
    std::vector<int16_t> frames;   /* interleaved, left first */
    int frameCount = 0;
};

SimUnit& Unit()
{
    static SimUnit state;
    return state;
}

}  // namespace

void SimUseUnit(const UnitDescription* unit)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    if (unit)
        Unit().unit = *unit;
    else
        UnitDefault(&Unit().unit);
}

void SimSetAmplifier(int inPath)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Unit().amplifier = inPath ? 1 : 0;
}

int SimImageFrames(const unsigned char* image, size_t size, std::vector<int16_t>* frames)
{
    if (!image || size < 44) {
        frames->clear();
        return 0;
    }
    /* The data area as the header gives it, never past the image. */
    size_t data = LoadU32LE(image + 40);
    // The size check above keeps this subtraction from wrapping. With size 54 and a header
    // claiming 100 bytes, data becomes 10, giving 2 frames; the 2 leftover bytes are dropped.
    if (data > size - 44)
        data = size - 44;
    const size_t count = data / 4;
    frames->resize(count * 2);
    for (size_t i = 0; i < count * 2; i++)
        (*frames)[i] = static_cast<int16_t>(LoadU16LE(image + 44 + 2 * i));
    return count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(count);
}

void SimUnitHear(const unsigned char* image, size_t size)
{
    SimUnit& u = Unit();
    u.frameCount = SimImageFrames(image, size, &u.frames);
}

void SimUnitDescribe(UnitDescription* unit, int* amplifier)
{
    *unit = Unit().unit;
    *amplifier = Unit().amplifier;
}

void SimUnitSilence(void)
{
    // Only the count is cleared: the old samples stay in the buffer, but status reads now pass
    // zero frames.
    Unit().frameCount = 0;
}

int SimUnitFrames(void)
{
    return Unit().frameCount;
}

uint8_t SimUnitStatusAt(int position)
{
    SimUnit& u = Unit();
    return UnitStatusAt(&u.unit, u.amplifier, u.frames.data(), u.frameCount, position);
}
