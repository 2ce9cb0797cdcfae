/* unit_model.cpp: the unit's description and what its outputs show for
 * the signal they hear. */
#include "platform/sim/unit_model.h"

#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/small_file.h"
#include "common/text.h"
#include "common/translated.h"
#include "platform/platform.h"
#include "platform/sim/ini_text.h"

// Turns a description of five outputs, built in or parsed from INI text, into the status byte they
// would show for a stretch of stereo samples. UnitDefault, or UnitLoadFile by way of UnitParse,
// fills a UnitDescription. UnitStatusAt then cuts a window out of the frames, UnitMeasure reduces
// each channel to a peak and a frequency, and UnitStatus compares the scaled peak with the
// threshold UnitPickup gives for that frequency. The description is the only thing carried from
// one stage to the next, so it must be filled before a status is asked for. This table, outputBits
// and the outputs array share one index order and must change together.
const char* const unitOutputNames[UNIT_OUTPUTS] = {"3Io+", "3Io-", "3Uo+", "3Uo-", "3Uo"};

/* The status bit of each output, in unitOutputNames order. */
static const uint8_t outputBits[UNIT_OUTPUTS] = {0x40, 0x80, 0x20, 0x10, 0x08};
// Bits 3 to 6 set and bit 7 clear. An active output flips its own bit, so 3Io+ alone gives 0x78 ^
// 0x40 = 0x38, while 3Io- alone gives 0x78 ^ 0x80 = 0xF8.
static const uint8_t kStatusIdle = 0x78;

/* ===========================================================================
 * The default unit
 * ========================================================================= */

struct DefaultPoint {
    double frequency;
    double pickup;
};

/* Pickups in mV peak at the stage frequencies: every one lies inside its
 * sweep's range at the default calibration (50 Hz 7-25 V, 150 Hz 15-35 V,
 * 251 Hz 3-13 V, 350 Hz 1.5-7 V, 450 Hz 0.1-6 V, 1-10 kHz 0.05-3 V; 3Uo's
 * 50 Hz threshold inside 17-70 V), and off the amplitude steps. */
static const DefaultPoint default3IoPos[] = {
    {50, 12125}, {150, 22050}, {251, 7050}, {350, 3620}, {450, 2330}, {1000, 930},
    {2000, 820}, {3000, 870}, {4000, 960}, {7000, 1230}, {10000, 1570}};
// Each pickup lies above the 3Io+ one at the same frequency, so a growing tone trips 3Io+ first:
// at 50 Hz a peak from 12125 up to just under 12725 mV trips 3Io+ alone.
static const DefaultPoint default3IoNeg[] = {
    {50, 12725}, {150, 23150}, {251, 7450}, {350, 3880}, {450, 2470}, {1000, 1010},
    {2000, 880}, {3000, 930}, {4000, 1040}, {7000, 1330}, {10000, 1690}};
static const DefaultPoint default3UoPos[] = {
    {50, 11525}, {150, 21250}, {251, 6850}, {350, 3450}, {450, 2160}, {1000, 860},
    {2000, 760}, {3000, 810}, {4000, 890}, {7000, 1140}, {10000, 1460}};
static const DefaultPoint default3UoNeg[] = {
    {50, 13325}, {150, 24050}, {251, 7850}, {350, 4060}, {450, 2640}, {1000, 1090},
    {2000, 940}, {3000, 990}, {4000, 1110}, {7000, 1420}, {10000, 1810}};
// Two points suffice: 100 Hz interpolates to 44000 mV, and everything above 150 Hz stays at 60000
// mV.
static const DefaultPoint default3Uo[] = {{50, 28000}, {150, 60000}};

// The copy has no bound of its own: count must not exceed UNIT_MAX_POINTS, and the points must
// already rise in frequency, since the checks in ParsePickup are not run on these tables.
static void SetDefaultOutput(UnitOutput* output, int channel, const DefaultPoint* points,
                             int count)
{
    output->channel = channel;
    output->points = count;
    for (int i = 0; i < count; i++) {
        output->frequency[i] = points[i].frequency;
        output->pickup[i] = points[i].pickup;
    }
}

// Takes the count from sizeof, so table must be a real array and not a pointer, and a variable
// called unit must be in scope.
#define SET_DEFAULT(index, channel, table) \
    SetDefaultOutput(&unit->outputs[index], channel, table, sizeof table / sizeof table[0])

void UnitDefault(UnitDescription* unit)
{
    std::memset(unit, 0, sizeof *unit);
    unit->gain = 1.0;
    unit->hvGain = 1.0;
    SET_DEFAULT(UNIT_3IO_POS, UNIT_LEFT, default3IoPos);
    SET_DEFAULT(UNIT_3IO_NEG, UNIT_LEFT, default3IoNeg);
    SET_DEFAULT(UNIT_3UO_POS, UNIT_RIGHT, default3UoPos);
    SET_DEFAULT(UNIT_3UO_NEG, UNIT_RIGHT, default3UoNeg);
    SET_DEFAULT(UNIT_3UO, UNIT_RIGHT, default3Uo);
}

/* ===========================================================================
 * The INI description
 * ========================================================================= */

namespace {

// The attribute sits on a separate declaration because GCC does not accept it after the parameter
// list of a function definition.
std::string Said(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* A reason formatted (in the user's language, as the texts given are:
 * common/translated.h). */
std::string Said(const char* format, ...)
{
    char text[UNIT_ERROR_SIZE];
    va_list args;
    va_start(args, format);
    // A longer reason is cut to 511 characters and still terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

/* A number that is the whole of text, finite and above 0. */
int ParsePositive(const std::string& text, double* out)
{
    if (text.empty())
        return 0;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    // The end test refuses trailing text such as "12x"; the finite test is needed because strtod
    // accepts "inf" and "nan". *out is written only after all tests pass.
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v) || !(v > 0.0))
        return 0;
    *out = v;
    return 1;
}

/* "f:mv, f:mv ..." separated by commas or blanks, frequencies rising. */
int ParsePickup(const std::string& text, UnitOutput* output, std::string* why)
{
    output->points = 0;
    size_t at = 0;
    while (at < text.size()) {
        // Every single separator ends a piece, so the ", " in "50:16000, 150:24000" yields an
        // empty piece between the pairs, skipped below. Blanks around the colon are not allowed:
        // "50 : 16000" is refused at the piece "50".
        size_t end = text.find_first_of(", \t", at);
        if (end == std::string::npos)
            end = text.size();
        std::string pair = text.substr(at, end - at);
        at = end + 1;
        if (pair.empty())
            continue;
        size_t colon = pair.find(':');
        double f = 0.0, mv = 0.0;
        if (colon == std::string::npos || !ParsePositive(pair.substr(0, colon), &f) ||
            !ParsePositive(pair.substr(colon + 1), &mv)) {
            *why = Said(_("'%s' is not frequency:millivolts with both above 0"), pair.c_str());
            return 0;
        }
        // Tested before the store, because points is the next free index and the arrays hold
        // exactly UNIT_MAX_POINTS entries.
        if (output->points == UNIT_MAX_POINTS) {
            *why = Said(_("more than %d pickup points"), UNIT_MAX_POINTS);
            return 0;
        }
        // Equal frequencies are refused too: UnitPickup divides by the difference between
        // neighbours, which must not be 0.
        if (output->points > 0 && !(f > output->frequency[output->points - 1])) {
            *why = Said(_("frequencies must rise ('%s')"), pair.c_str());
            return 0;
        }
        output->frequency[output->points] = f;
        output->pickup[output->points] = mv;
        output->points++;
    }
    // Reached with an empty value or one made of separators alone. An output that never trips is
    // described by leaving its pickup key out.
    if (output->points == 0) {
        *why = _("an empty pickup list");
        return 0;
    }
    return 1;
}

/* Sections: -1 none yet, 0 [bench], 1 + output index. */
int SectionIndex(const std::string& name)
{
    if (IniSameName(name, "bench"))
        return 0;
    // Output names are compared exactly, unlike the bench name, which goes through IniSameName.
    for (int i = 0; i < UNIT_OUTPUTS; i++)
        if (name == unitOutputNames[i])
            return 1 + i;
    // Any negative value means unknown to UnitParse, which stops there, so this one is never used
    // as an index.
    return -2;
}

/* One key of one section. Returns 1, or 0 with the reason. */
int ApplyKey(UnitDescription* unit, int section, const std::string& key, const std::string& value,
             std::string* why)
{
    if (section == 0) {
        double* target = IniSameName(key, "gain")     ? &unit->gain
                         : IniSameName(key, "hvGain") ? &unit->hvGain
                                                   : nullptr;
        if (!target) {
            *why = Said(_("unknown key '%s' in [bench] (gain, hvGain)"), key.c_str());
            return 0;
        }
        if (!ParsePositive(value, target)) {
            *why = Said(_("%s must be a number above 0, not '%s'"), key.c_str(), value.c_str());
            return 0;
        }
        return 1;
    }
    // UnitParse calls this only with a section of 0 or more, so 1 to 5 map to outputs 0 to 4.
    UnitOutput* output = &unit->outputs[section - 1];
    if (IniSameName(key, "channel")) {
        if (IniSameName(value, "left"))
            output->channel = UNIT_LEFT;
        else if (IniSameName(value, "right"))
            output->channel = UNIT_RIGHT;
        else {
            *why = Said(_("channel must be left or right, not '%s'"), value.c_str());
            return 0;
        }
        return 1;
    }
    if (IniSameName(key, "pickup"))
        return ParsePickup(value, output, why);
    *why = Said(_("unknown key '%s' in [%s] (channel, pickup)"), key.c_str(), unitOutputNames[section - 1]);
    return 0;
}

}  // namespace

// Works in one pass, line by line. Each check leaves its reason in why, and the first line with a
// reason ends the parse, so *unit may by then be partly filled.
int UnitParse(const char* text, size_t length, const char* name, UnitDescription* unit,
              char* error)
{
    std::memset(unit, 0, sizeof *unit);
    unit->gain = 1.0;
    unit->hvGain = 1.0;
    // The defaults go in before any line is read, so a channel key overrides them wherever it
    // stands in its section.
    for (int i = 0; i < UNIT_OUTPUTS; i++)
        unit->outputs[i].channel = i < UNIT_3UO_POS ? UNIT_LEFT : UNIT_RIGHT;

    int section = -1;
    unsigned seenSections = 0;
    unsigned seenKeys = 0;   /* of the current section: bit per key slot */
    long lineNumber = 0;
    size_t at = 0;
    // The loop is bounded by length alone, so text needs no terminating zero. After a last line
    // without a newline, at ends one past length, which also stops the loop.
    while (at < length) {
        size_t end = at;
        while (end < length && text[end] != '\n')
            end++;
        std::string line(text + at, end - at);
        at = end + 1;
        lineNumber++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        line = IniTrim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;

        std::string why;
        if (line[0] == '[') {
            // A lone "[" fails here, so the name taken below comes from at least two characters
            // and size() - 2 cannot wrap.
            if (line.back() != ']') {
                why = _("a section name needs its closing ']'");
            } else {
                std::string sectionName = IniTrim(line.substr(1, line.size() - 2));
                section = SectionIndex(sectionName);
                if (section < 0)
                    why = Said(_("unknown section [%s] (bench, 3Io+, 3Io-, 3Uo+, 3Uo-, 3Uo)"), sectionName.c_str());
                else if (seenSections & (1u << section))
                    why = Said(_("section [%s] given twice"), sectionName.c_str());
                // The shift is guarded because an unknown section is negative, and shifting by a
                // negative count is undefined.
                seenSections |= section >= 0 ? 1u << section : 0;
                // Key slots belong to one section, so pickup may appear again under the next
                // output.
                seenKeys = 0;
            }
        } else {
            // Only the first '=' splits the line; later ones stay in the value.
            size_t eq = line.find('=');
            if (eq == std::string::npos) {
                why = _("expected key = value");
            } else if (section < 0) {
                why = _("a key before the first section");
            } else {
                std::string key = IniTrim(line.substr(0, eq));
                std::string value = IniTrim(line.substr(eq + 1));
                // Two keys can share a bit because they belong to different kinds of section: gain
                // and hvGain to [bench], channel and pickup to an output. An unknown key gets 0,
                // skips the duplicate test and is refused by ApplyKey.
                unsigned slot = IniSameName(key, "gain") || IniSameName(key, "channel") ? 1u
                                : IniSameName(key, "hvGain") || IniSameName(key, "pickup") ? 2u
                                                                                     : 0u;
                if (slot && (seenKeys & slot))
                    why = Said(_("key '%s' given twice"), key.c_str());
                else if (ApplyKey(unit, section, key, value, &why))
                    seenKeys |= slot;
            }
        }
        // An empty why is the sign of success, so every refusal above must set a non-empty reason.
        if (!why.empty()) {
            FormatText(error, UNIT_ERROR_SIZE, "%s:%ld: %s", name, lineNumber, why.c_str());
            return 0;
        }
    }
    // An empty text is accepted as well: the gains are 1.0 and no output has a pickup, so the
    // status stays idle.
    return 1;
}

int UnitLoadFile(const char* path, UnitDescription* unit, char* error)
{
    /* Only a regular file, read whole (common/files.h). */
    std::string text;
    int why = 0;
    switch (ReadSmallFile(path, 1u << 20, &text, &why)) {
    case SMALL_FILE_READ:
        // The path doubles as the name in "NAME:LINE: reason" messages.
        return UnitParse(text.data(), text.size(), path, unit, error);
    case SMALL_FILE_CANNOT_OPEN:
        FormatText(error, UNIT_ERROR_SIZE, "%s: %s", path, std::strerror(why));
        return 0;
    case SMALL_FILE_FOLDER:
        FormatText(error, UNIT_ERROR_SIZE, _("%s: a folder, not a unit description"), path);
        return 0;
    case SMALL_FILE_NOT_REGULAR:
        FormatText(error, UNIT_ERROR_SIZE, _("%s: not a regular file (a FIFO or a device), not a unit "
                   "description"), path);
        return 0;
    case SMALL_FILE_TOO_LARGE:
        FormatText(error, UNIT_ERROR_SIZE, _("%s: larger than 1 MiB, not a unit description"), path);
        return 0;
    default:
        FormatText(error, UNIT_ERROR_SIZE, _("%s: read error"), path);
        return 0;
    }
}

/* ===========================================================================
 * Hearing the signal
 * ========================================================================= */

double UnitPickup(const UnitOutput* output, double frequency)
{
    const int n = output->points;
    if (n <= 0)
        return -1.0;
    if (frequency <= output->frequency[0])
        return output->pickup[0];
    if (frequency >= output->frequency[n - 1])
        return output->pickup[n - 1];
    // Here frequency lies strictly between the first and last points, so the search stops at n - 1
    // at the latest. A single-point list has already returned above.
    int i = 1;
    while (output->frequency[i] < frequency)
        i++;
    const double f0 = output->frequency[i - 1], f1 = output->frequency[i];
    const double p0 = output->pickup[i - 1], p1 = output->pickup[i];
    // For the default 3Io+ at 100 Hz: 12125 + (22050 - 12125) * 50 / 100 = 17087.5 mV.
    return p0 + (p1 - p0) * (frequency - f0) / (f1 - f0);
}

ChannelLevel UnitMeasure(const int16_t* samples, int count, int stride)
{
    ChannelLevel level = {0.0, 0.0};
    int peak = 0;
    int crossings = 0;
    double first = 0.0, last = 0.0;
    int previous = 0;        /* the last non-zero sample */
    int previousAt = -1;     /* and where it was */
    for (int k = 0; k < count; k++) {
        const int s = samples[static_cast<size_t>(k) * static_cast<size_t>(stride)];
        // Held as int, so the lowest sample, -32768, has a magnitude of 32768 without overflow.
        const int magnitude = s < 0 ? -s : s;
        if (magnitude > peak)
            peak = magnitude;
        // Zeros never become previous, so a run of them between opposite signs counts as one
        // crossing, and a touch of zero that returns to the same side counts as none.
        if (s == 0)
            continue;
        if (previousAt >= 0 && ((s < 0) != (previous < 0))) {
            /* The crossing, placed linearly between the two samples. */
            const double a = previous < 0 ? -previous : previous;
            // Splits the gap in proportion to the two magnitudes: 300 at k = 10 and -100 at k = 11
            // cross at 10 + 300 / 400 = 10.75.
            const double at = previousAt + (k - previousAt) * a / (a + magnitude);
            if (crossings == 0)
                first = at;
            last = at;
            crossings++;
        }
        previous = s;
        previousAt = k;
    }
    level.peak = peak;
    // n crossings span n - 1 half periods. At 44100 frames a second, a 50 Hz tone crosses every
    // 441 frames, so four crossings span 1323 and give 44100 * 3 / 2646 = 50. With fewer than two
    // the frequency stays 0, even if the peak is large.
    if (crossings >= 2 && last > first)
        level.frequency = 44100.0 * (crossings - 1) / (2.0 * (last - first));
    return level;
}

uint8_t UnitStatus(const UnitDescription* unit, int amplifier, ChannelLevel left,
                   ChannelLevel right)
{
    uint8_t status = kStatusIdle;
    const double gain = unit->gain * (amplifier ? unit->hvGain : 1.0);
    for (int i = 0; i < UNIT_OUTPUTS; i++) {
        const UnitOutput* output = &unit->outputs[i];
        const ChannelLevel& heard = output->channel == UNIT_LEFT ? left : right;
        // The points test must come before the comparison: UnitPickup returns -1 for an output
        // without pickups, and any peak would reach that.
        if (output->points == 0 || heard.frequency <= 0.0)
            continue;
        // A peak equal to the pickup already trips. Each output has its own bit and is visited
        // once, so no flip undoes another. With the default unit, a 50 Hz peak of 12125 on the
        // left and silence on the right gives 0x38.
        if (heard.peak * gain >= UnitPickup(output, heard.frequency))
            status = static_cast<uint8_t>(status ^ outputBits[i]);
    }
    return status;
}

uint8_t UnitStatusAt(const UnitDescription* unit, int amplifier, const int16_t* frames,
                     int frameCount, int position)
{
    // A position past the end is treated as the end, so the last window of the signal goes on
    // being heard.
    if (position > frameCount)
        position = frameCount;
    // Near the start the window is shorter: position 1000 hears frames 0 to 999, and position 2000
    // hears 236 to 1999.
    int start = position - UNIT_WINDOW;
    if (start < 0)
        start = 0;
    const int count = position - start;
    // Covers position 0, a negative position and an empty image, where there is nothing to
    // measure.
    if (count <= 0)
        return kStatusIdle;
    // A frame is two samples, so start 236 is sample 472. The right channel begins one sample
    // later, and a stride of 2 keeps each measurement on its own channel.
    const int16_t* window = frames + 2 * static_cast<size_t>(start);
    return UnitStatus(unit, amplifier, UnitMeasure(window, count, 2),
                      UnitMeasure(window + 1, count, 2));
}
