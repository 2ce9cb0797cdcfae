/* cli_comtrade.cpp: what analyze and run print of a COMTRADE recording -
 * its header and roles (text and JSON), the record count against endsamp,
 * and the channel list when roles are missing. */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/cli.h"
#include "intl/intl.h"
#include "common/text.h"
#include "recording/comtrade.h"
#include "recording/recording.h"

namespace {

// Prints what is known of the COMTRADE recording held in the shared comtradeWork and in the
// comtradeWork arrays that run by role number. The recording must be loaded before these calls;
// nothing here loads or changes it. The JSON object and the text description go to stdout and look
// up each role's channel without a check, so they need every role found. The warnings also cope
// with a file whose roles are missing, and the channel list is meant for just that case; both
// leave stdout to the result.
const char* const kTypeNames[] = {"ASCII", "BINARY", "BINARY32", "FLOAT32"};

/* A text of the file as a JSON string (UTF-8, escaped). */
void PrintJsonText(const char* text)
{
    char utf8[1024];
    ComtradeTextUtf8(&comtradeWork, text, utf8, sizeof utf8);
    CliPrintJsonUtf8(utf8);
}

/* "A8" or "D1": the channel of a role as its line numbers it. */
void RoleChannel(const ComtradeRole& r, char* out, size_t size)
{
    const ComtradeConfig& c = comtradeWork.cfg;
    // r.channel is the position in the array, index the number the file gives that channel: a role
    // at analog position 7 whose index is 8 prints "A8". Any kind but 'A' is looked up among the
    // status channels, so a role that has no channel must not come here.
    std::snprintf(out, size, "%c%d", r.kind,
                  static_cast<int>(r.kind == 'A' ? c.analog[r.channel].index : c.status[r.channel].index));
}

// The pointer goes into the configuration and the text is still in the file's own encoding, so
// callers pass it through ComtradeTextUtf8 before printing.
const char* RoleId(const ComtradeRole& r)
{
    const ComtradeConfig& c = comtradeWork.cfg;
    return r.kind == 'A' ? c.analog[r.channel].chId : c.status[r.channel].chId;
}

/* A UTF-8 text padded with blanks to width characters (not bytes), so
 * that Cyrillic names line up as Latin ones do. */
std::string PaddedUtf8(const char* text, int width)
{
    std::string out = text;
    int characters = 0;
    // Counts the bytes that begin a character. A UTF-8 continuation byte has the top bits 10,
    // which the mask leaves as 0x80: three Cyrillic letters are six bytes but count 3, and get 21
    // blanks for a width of 24.
    for (const char* p = text; *p; p++)
        characters += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
    // A text already as wide as the column or wider gets no blanks and is not cut.
    for (; characters < width; characters++)
        out += ' ';
    return out;
}

}  // namespace

// Tries 1, 2, 3... significant digits until the text reads back as the same double. For 110000 two
// digits give 1.1e+05, equal but with an exponent the full form lacks, so the search goes on to
// six digits and "110000".
std::string CliShortest(double value)
{
    /* The fewest digits that give the value back, with an exponent only
     * where the full form has one too (110000, not 1.1e+05). */
    char full[40], text[40];
    std::snprintf(full, sizeof full, "%.17g", value);
    // A NaN equals nothing, not even itself, so the comparison in the loop could not accept it.
    if (!std::isfinite(value))
        return full;
    // Where the full form itself has an exponent, as 1e+20 does, a short text with one is accepted
    // too.
    const int exponent = std::strchr(full, 'e') != nullptr;
    for (int digits = 1; digits < 17; digits++) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value && (exponent || !std::strchr(text, 'e')))
            return text;
    }
    // Reached by values that need 17 digits, such as 0.30000000000000004; 17 are enough to give
    // back any double.
    return full;
}

void CliPrintShortest(double value)
{
    std::fputs(CliShortest(value).c_str(), stdout);
}

int CliIsComtrade(const char* ext)
{
    return RecordingIsComtrade(ext);
}

// Writes one JSON object with no line end, so the caller can set it inside a larger one. Numbers
// are printed with %.17g or by CliPrintShortest, both of which read back to the same double.
void CliComtradeJson(void)
{
    const ComtradeFile& f = comtradeWork;
    const ComtradeConfig& c = f.cfg;
    // fileType is used as the index into kTypeNames, so the order of that table must follow the
    // file type values.
    std::printf("{\"revision\": %d, \"revisionYear\": %d, \"fileType\": \"%s\", \"station\": ", c.revision,
                c.revisionYear, kTypeNames[c.fileType]);
    PrintJsonText(c.station);
    std::fputs(", \"device\": ", stdout);
    PrintJsonText(c.device);
    std::printf(", \"analogChannels\": %d, \"statusChannels\": %d, \"sampleRate\": %.17g, \"lineFrequency\": %.17g",
                static_cast<int>(c.analogCount), static_cast<int>(c.statusCount), c.sampleRate, c.lineFrequency);
    std::fputs(", \"firstTime\": ", stdout);
    PrintJsonText(c.firstTime.text);
    std::fputs(", \"triggerTime\": ", stdout);
    PrintJsonText(c.triggerTime.text);
    std::printf(", \"records\": %lld, \"endsamp\": %lld, \"endsampDiffers\": %s, \"trailingBytes\": %lld, "
                "\"placedBy\": \"%s\", \"samples\": %lld, \"recordsAbsent\": %lld, \"roles\": {",
                static_cast<long long>(f.data.records), static_cast<long long>(c.endsamp),
                f.data.endsampDiffers ? "true" : "false", static_cast<long long>(f.data.trailingBytes),
                f.data.byStamp ? "timeStamp" : "sampleNumber", static_cast<long long>(f.data.samples),
                static_cast<long long>(f.data.absent));
    // One r selects the role's name, channel, ratio, clipped and missing counts: these arrays must
    // keep the same order.
    for (int r = 0; r < COMTRADE_ROLES; r++) {
        char channel[16];
        RoleChannel(comtradeWorkRoles[r], channel, sizeof channel);
        // The separator is written before each role but the first, which leaves no comma before
        // the closing brace.
        std::printf("%s\"%s\": {\"channel\": \"%s\", \"chId\": ", r ? ", " : "", comtradeRoleNames[r], channel);
        PrintJsonText(RoleId(comtradeWorkRoles[r]));
        // Unit, clipping and the transformer sides exist for analog channels only; a status role
        // gives its normal state instead. A reader of the JSON can tell the two by the letter of
        // "channel".
        if (comtradeWorkRoles[r].kind == 'A') {
            std::fputs(", \"unit\": ", stdout);
            PrintJsonText(c.analog[comtradeWorkRoles[r].channel].uu);
            std::printf(", \"clipped\": %lld", static_cast<long long>(comtradeWorkClipped[r]));
            const ComtradeAnalog& a = c.analog[comtradeWorkRoles[r].channel];
            std::printf(", \"ps\": \"%c\", \"primary\": ", a.ps);
            CliPrintShortest(a.primary);
            std::fputs(", \"secondary\": ", stdout);
            CliPrintShortest(a.secondary);
            std::printf(", \"toSecondary\": %s", comtradeWorkRatio[r] ? "true" : "false");
        } else {
            std::printf(", \"normal\": %d", comtradeWorkRoles[r].normal);
        }
        std::printf(", \"missing\": %lld}", static_cast<long long>(comtradeWorkMissing[r]));
    }
    // The first brace closes "roles", the second the whole object.
    std::fputs("}}", stdout);
}

void CliComtradeText(void)
{
    const ComtradeFile& f = comtradeWork;
    const ComtradeConfig& c = f.cfg;
    // Two buffers, because both converted texts are arguments of the same printf; with one, the
    // later conversion would overwrite the earlier.
    char station[512], device[512];
    std::printf("COMTRADE %d %s: %s, %s\n", c.revision, kTypeNames[c.fileType],
                ComtradeTextUtf8(&f, c.station, station, sizeof station), ComtradeTextUtf8(&f, c.device, device, sizeof device));
    std::printf(_("Rate: %s Hz, records: %lld (endsamp %lld)"), CliShortest(c.sampleRate).c_str(),
                static_cast<long long>(f.data.records),
                static_cast<long long>(c.endsamp));
    if (f.data.absent)
        std::printf(_(", %lld samples absent"), static_cast<long long>(f.data.absent));
    // Ends the line begun with the rate, so it must print a line end in both cases.
    std::fputs(f.data.byStamp ? _(", placed by time stamp\n") : "\n", stdout);
    for (int r = 0; r < COMTRADE_ROLES; r++) {
        char channel[16], id[512];
        RoleChannel(comtradeWorkRoles[r], channel, sizeof channel);
        // These widths count bytes, which is enough for the role names and channel numbers; the
        // ch_id may be Cyrillic and therefore stands last, unpadded.
        std::printf("  %-6s %-7s %s\n", comtradeRoleNames[r], channel,
                    ComtradeTextUtf8(&f, RoleId(comtradeWorkRoles[r]), id, sizeof id));
    }
}

void CliComtradeWarnings(const char* path)
{
    const ComtradeFile& f = comtradeWork;
    if (f.cfg.revisionYear != f.cfg.revision)
        CliTell(_("%s: rev_year %d is no revision this tool knows: read as %d, the nearest older one\n"), path,
                f.cfg.revisionYear, f.cfg.revision);
    // The warnings by role are given only when each role has a channel, since RoleChannel looks it
    // up unchecked. The warnings about the whole file below the loop are given either way.
    for (int r = 0; r < COMTRADE_ROLES && comtradeWorkRolesFound == COMTRADE_ROLES; r++) {
        char channel[16];
        RoleChannel(comtradeWorkRoles[r], channel, sizeof channel);
        if (comtradeWorkRatio[r]) {
            const ComtradeAnalog& a = f.cfg.analog[comtradeWorkRoles[r].channel];
            char ratio[64];
            // The ratio is put together as primary:secondary in shortest form, for example
            // 110000:100.
            std::snprintf(ratio, sizeof ratio, "%s:", CliShortest(a.primary).c_str());
            AppendTextTo(ratio, sizeof ratio, CliShortest(a.secondary).c_str());
            CliTell(_("%s: %s (%s): primary values: taken to the secondary side by %s\n"), path, channel,
                    comtradeRoleNames[r], ratio);
        }
        if (comtradeWorkMissing[r])
            CliTell(_("%s: %s (%s): %lld of %lld samples missing: gaps, each holding the sample before it\n"), path,
                    channel, comtradeRoleNames[r], static_cast<long long>(comtradeWorkMissing[r]),
                    static_cast<long long>(f.data.samples));
        // The role at index 0 keeps its measured values, so a clipped sample there is told as lost
        // to the mark. The later roles are binarised, where the mark only has to count as the
        // channel's peak, hence the other wording.
        if (comtradeWorkClipped[r] && r > 0) {
            char unit[128];
            CliTell(_("%s: %s (%s): %lld of %lld samples lie beyond the 16 bits of thousandths of %s: binarised as the "
                    "bench's mark -32768, the channel's peak\n"), path, channel, comtradeRoleNames[r],
                    static_cast<long long>(comtradeWorkClipped[r]), static_cast<long long>(f.data.samples),
                    ComtradeTextUtf8(&f, f.cfg.analog[comtradeWorkRoles[r].channel].uu, unit, sizeof unit));
        } else if (comtradeWorkClipped[r]) {
            char unit[128];
            CliTell(_("%s: %s (%s): %lld of %lld samples do not fit the 16-bit thousandths of %s: clipped to the bench's "
                    "mark -32768\n"), path, channel, comtradeRoleNames[r],
                    static_cast<long long>(comtradeWorkClipped[r]), static_cast<long long>(f.data.samples),
                    ComtradeTextUtf8(&f, f.cfg.analog[comtradeWorkRoles[r].channel].uu, unit, sizeof unit));
        }
    }
    if (f.data.firstNumber > 1)
        CliTell(_("%s: the sample numbers begin at %lld: its first record is taken as the first sample\n"), path,
                static_cast<long long>(f.data.firstNumber));
    // The step is in units of the time stamps, and timemult turns it into microseconds: a step of
    // 100 with timemult 1 is 100 us, or 10000 Hz.
    if (f.data.byStamp)
        CliTell(_("%s: nrates 0: the records are placed by their time stamps, one sample every %.9g us (%.9g Hz, the "
                "mean step between records that follow one another)\n"), path, f.data.stampStep * f.cfg.timemult,
                f.cfg.sampleRate);
    // The same count has two causes: jumps in the time stamps, or jumps in the sample numbers when
    // the records are placed by those.
    if (f.data.absent)
        CliTell(_("%s: %lld of the %lld samples have no record (the %s skip them): gaps, each holding the sample before "
                "it\n"), path, static_cast<long long>(f.data.absent), static_cast<long long>(f.data.samples),
                f.data.byStamp ? _("time stamps") : _("sample numbers"));
    if (f.data.endsampDiffers)
        CliTell(_("%s: the data hold %lld records (%lld samples), the .cfg's endsamp says %lld\n"), path,
                static_cast<long long>(f.data.records), static_cast<long long>(f.data.samples),
                static_cast<long long>(f.cfg.endsamp));
    if (f.data.trailingBytes)
        CliTell(_("%s: the data end inside a record: %lld bytes after the last whole one are not read\n"), path,
                static_cast<long long>(f.data.trailingBytes));
}

void CliComtradeMissingRoles(const char* path)
{
    const ComtradeFile& f = comtradeWork;
    const ComtradeConfig& c = f.cfg;
    // Without an analog array there is no channel list to show, and with each role found there is
    // nothing to ask for.
    if (!c.analog || comtradeWorkRolesFound >= COMTRADE_ROLES)
        return;
    CliTell(_("%s: the channels of the file:\n"), path);
    char id[512], unit[128];
    // id can be used again for each line because PaddedUtf8 returns its own copy; the unit needs a
    // buffer of its own, as both are arguments of one call.
    for (int32_t i = 0; i < c.analogCount; i++)
        std::fprintf(stderr, "  A%-6d %s %s\n", static_cast<int>(c.analog[i].index),
                     PaddedUtf8(ComtradeTextUtf8(&f, c.analog[i].chId, id, sizeof id), 24).c_str(),
                     ComtradeTextUtf8(&f, c.analog[i].uu, unit, sizeof unit));
    for (int32_t i = 0; i < c.statusCount; i++)
        std::fprintf(stderr, "  D%-6d %s\n", static_cast<int>(c.status[i].index),
                     ComtradeTextUtf8(&f, c.status[i].chId, id, sizeof id));
    if (comtradeWorkRolesFound < 0)
        return;   /* --roles itself was refused */
    std::fputs(_("  missing roles:"), stderr);
    // A kind of 0 marks a role that was given no channel.
    for (int r = 0; r < COMTRADE_ROLES; r++)
        if (!comtradeWorkRoles[r].kind)
            std::fprintf(stderr, " %s", comtradeRoleNames[r]);
    std::fputs(_("\n  (--roles ozz=A1,ovz1=D1,... names them: An, Dn or a ch_id)\n"), stderr);
}
