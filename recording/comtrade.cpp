/* comtrade.cpp: COMTRADE recordings opened (a .cfg with its .dat, a .cff,
 * or bytes in memory) and closed, the six roles found among their
 * channels, and the probe and reader of the timing stage. */
#include "recording/comtrade.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/run_state.h"
#include "common/status.h"
#include "common/text.h"
#include "common/translated.h"
#include "platform/platform.h"
#include "recording/blocks.h"
#include "recording/comtrade_parts.h"
#include "recording/recording.h"
#include "signal/numeric.h"

using namespace recording_comtrade;

ComtradeFile comtradeWork;
ComtradeRole comtradeWorkRoles[COMTRADE_ROLES];
int comtradeWorkRolesFound;
int64_t comtradeWorkMissing[COMTRADE_ROLES];
int64_t comtradeWorkClipped[COMTRADE_ROLES];
ComtradeAnalog comtradeWorkAnalog[COMTRADE_ROLES];
int comtradeWorkRatio[COMTRADE_ROLES];
int comtradeEnabled;
const char* comtradeRolesText;

const char* const comtradeRoleNames[COMTRADE_ROLES] = {"ozz", "ovz1", "ovz2", "ovz31", "ovz4", "okno"};

namespace {

/* The .dat beside a .cfg: extension "dat" in the case of the .cfg's
 * extension's first letter; with other the other case. */
void DatPathOf(const char* cfgPath, char* out, size_t size, int other)
{
    CopyText(out, size, cfgPath);
    size_t n = std::strlen(out);
    if (n < 3)
        return;
    const int upper = (out[n - 3] >= 'A' && out[n - 3] <= 'Z') != (other != 0);
    std::memcpy(out + n - 3, upper ? "DAT" : "dat", 3);
}

/* Reads a whole small file (at most limit bytes; *size its length) into
 * memory from PlatformAllocate; null with reason set. */
unsigned char* ReadSmallFile(ComtradeFile* file, FILE* f, int64_t limit, int64_t* size, const char* what)
{
    const int64_t length = PlatformFileLength(f);
    if (length < 0) {
        SetReasonOf(file, _("cannot tell the length of its %s"), what);
        return nullptr;
    }
    const int64_t take = length < limit ? length : limit;
    unsigned char* bytes = static_cast<unsigned char*>(PlatformAllocate(static_cast<size_t>(take) + 1));
    if (!bytes) {
        SetReasonOf(file, _("not enough memory for its %s"), what);
        return nullptr;
    }
    if (!PlatformSeekFile(f, 0) || std::fread(bytes, 1, static_cast<size_t>(take), f) != static_cast<size_t>(take)) {
        PlatformRelease(bytes);
        SetReasonOf(file, _("cannot read its %s"), what);
        return nullptr;
    }
    *size = length;
    return bytes;
}

}  // namespace

/* ===========================================================================
 * Opening and closing
 * ========================================================================= */

int ComtradeOpen(ComtradeFile* file, const char* path)
{
    ComtradeClose(file);
    file->reason[0] = '\0';
    const char* dot = std::strrchr(path, '.');
    const int cff = dot && RecordingExtensionOf(dot + 1) == RECORDING_CFF;
    if (!dot || !RecordingIsComtrade(dot + 1)) {
        SetReasonOf(file, _("the extension is neither .cfg nor .cff"));
        return 0;
    }
    int error = 0;
    FILE* f = PlatformOpenRegularFile(path, &error);
    if (!f) {
        if (error)
            SetReasonOf(file, _("cannot open it: %s"), std::strerror(error));
        else
            SetReasonOf(file, _("not a regular file: a folder, a device or a pipe"));
        return 0;
    }
    int64_t length = 0;
    int ok;
    if (cff) {
        unsigned char* head = ReadSmallFile(file, f, CFF_HEAD_MAX, &length, ".cff");
        std::fclose(f);
        if (!head)
            return 0;
        const size_t held = static_cast<size_t>(length < int64_t{CFF_HEAD_MAX} ? length : int64_t{CFF_HEAD_MAX});
        ok = LoadCff(file, head, held, length);
        PlatformRelease(head);
        if (ok && !CopyText(file->dataPath, sizeof file->dataPath, path)) {
            SetReasonOf(file, _("its path is too long"));
            ok = 0;
        }
    } else {
        unsigned char* cfg = ReadSmallFile(file, f, COMTRADE_MAX_CFG_BYTES + 1, &length, ".cfg");
        std::fclose(f);
        if (!cfg)
            return 0;
        ok = LoadConfig(file, cfg, static_cast<size_t>(length), 0);
        PlatformRelease(cfg);
        if (ok) {
            /* The .dat beside it. */
            char datPath[sizeof file->dataPath];
            DatPathOf(path, datPath, sizeof datPath, 0);
            error = 0;
            FILE* d = PlatformOpenRegularFile(datPath, &error);
            if (!d && error == ENOENT) {
                DatPathOf(path, datPath, sizeof datPath, 1);
                d = PlatformOpenRegularFile(datPath, &error);
            }
            if (!d) {
                DatPathOf(path, datPath, sizeof datPath, 0);
                if (error)
                    SetReasonOf(file, _("cannot open its data file %.180s: %s"), datPath, std::strerror(error));
                else
                    SetReasonOf(file, _("its data file %.180s is not a regular file"), datPath);
                ok = 0;
            } else {
                file->data.offset = 0;
                file->data.bytes = PlatformFileLength(d);
                std::fclose(d);
                CopyText(file->dataPath, sizeof file->dataPath, datPath);
                if (file->data.bytes < 0) {
                    SetReasonOf(file, _("cannot tell the length of its data file"));
                    ok = 0;
                }
            }
        }
    }
    if (ok)
        ok = MeasureData(file);
    if (!ok) {
        char reason[COMTRADE_REASON_SIZE];
        std::memcpy(reason, file->reason, sizeof reason);
        ComtradeClose(file);
        std::memcpy(file->reason, reason, sizeof reason);
    }
    return ok;
}

int ComtradeOpenMemory(ComtradeFile* file, const unsigned char* cfg, size_t cfgSize, const unsigned char* dat,
                       size_t datSize)
{
    ComtradeClose(file);
    file->reason[0] = '\0';
    static const unsigned char none[1] = {0};
    int ok = LoadConfig(file, cfg, cfgSize, 0);
    if (ok) {
        file->memoryData = dat ? dat : none;
        file->data.offset = 0;
        file->data.bytes = static_cast<int64_t>(datSize);
        ok = MeasureData(file);
    }
    if (!ok) {
        char reason[COMTRADE_REASON_SIZE];
        std::memcpy(reason, file->reason, sizeof reason);
        ComtradeClose(file);
        std::memcpy(file->reason, reason, sizeof reason);
    }
    return ok;
}

int ComtradeOpenCffMemory(ComtradeFile* file, const unsigned char* cff, size_t size)
{
    ComtradeClose(file);
    file->reason[0] = '\0';
    int ok = LoadCff(file, cff, size, static_cast<int64_t>(size));
    if (ok) {
        file->memoryData = cff + file->data.offset;
        file->data.offset = 0;
        ok = MeasureData(file);
    }
    if (!ok) {
        char reason[COMTRADE_REASON_SIZE];
        std::memcpy(reason, file->reason, sizeof reason);
        ComtradeClose(file);
        std::memcpy(file->reason, reason, sizeof reason);
    }
    return ok;
}

void ComtradeClose(ComtradeFile* file)
{
    PlatformRelease(file->cfg.analog);
    PlatformRelease(file->cfg.status);
    PlatformRelease(file->textPool);
    PlatformRelease(file->sliceFirstRecord);
    char reason[COMTRADE_REASON_SIZE];
    std::memcpy(reason, file->reason, sizeof reason);
    std::memset(file, 0, sizeof *file);
    std::memcpy(file->reason, reason, sizeof reason);
}

/* ===========================================================================
 * The six roles
 * ========================================================================= */

namespace {

/* text in code page 1251 (from UTF-8 when utf8), its letters in lower
 * case (Latin and Cyrillic, Ё included), into out. */
void FoldedName(const char* text, int utf8, char* out, size_t size)
{
    size_t o = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + std::strlen(text);
    while (p < end && o + 1 < size) {
        unsigned char c = *p;
        size_t len = 1;
        if (utf8 && c >= 0x80) {
            unsigned cp = 0;
            len = Utf8Sequence(p, end, &cp);
            c = len ? static_cast<unsigned char>(Cp1251OfCodePoint(cp)) : '?';
        }
        p += len ? len : 1;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c + 0x20);
        else if (c >= 0xC0 && c <= 0xDF)
            c = static_cast<unsigned char>(c + 0x20);
        else if (c == 0xA8)
            c = 0xB8;
        out[o++] = static_cast<char>(c);
    }
    out[o] = '\0';
}

/* 1 when the field text of file equals name, letters compared without
 * regard to case, Cyrillic ones too; the field is in the file's encoding,
 * name (a role's name, or a --roles text as the command line gives it) in
 * UTF-8 when it is valid UTF-8, else in code page 1251. */
int SameName(const ComtradeFile* file, const char* text, const char* name)
{
    if (SameTextIgnoringCase(text, name))
        return 1;
    char a[512], b[512];
    FoldedName(text, file->cfg.encoding == COMTRADE_TEXT_UTF8, a, sizeof a);
    FoldedName(name, IsValidUtf8(reinterpret_cast<const unsigned char*>(name), std::strlen(name)), b, sizeof b);
    return std::strcmp(a, b) == 0;
}

/* A channel named by text: An or Dn by index, else a ch_id (analog first). */
int ChannelNamedExactly(const ComtradeFile* file, const char* text, ComtradeRole* role)
{
    const ComtradeConfig& c = file->cfg;
    if ((text[0] == 'A' || text[0] == 'a' || text[0] == 'D' || text[0] == 'd') && text[1]) {
        int64_t index;
        if (ParseInteger(text + 1, &index) && text[1] != '+' && text[1] != '-') {
            const int analog = text[0] == 'A' || text[0] == 'a';
            const int32_t count = analog ? c.analogCount : c.statusCount;
            for (int32_t i = 0; i < count; i++) {
                if ((analog ? c.analog[i].index : c.status[i].index) == index) {
                    role->kind = analog ? 'A' : 'D';
                    role->channel = i;
                    return 1;
                }
            }
        }
    }
    for (int32_t i = 0; i < c.analogCount; i++)
        if (SameName(file, c.analog[i].chId, text)) {
            role->kind = 'A';
            role->channel = i;
            return 1;
        }
    for (int32_t i = 0; i < c.statusCount; i++)
        if (SameName(file, c.status[i].chId, text)) {
            role->kind = 'D';
            role->channel = i;
            return 1;
        }
    return 0;
}

/* The channels whose ch_id is name: the first two into found (kind 'A' or
 * 'D'); returns how many there are (0, 1 or 2 for two or more). */
int ChannelsOfName(const ComtradeFile* file, const char* name, ComtradeRole found[2])
{
    const ComtradeConfig& c = file->cfg;
    int n = 0;
    for (int32_t i = 0; i < c.analogCount && n < 2; i++)
        if (SameName(file, c.analog[i].chId, name))
            found[n++] = ComtradeRole{'A', i, 0, 0};
    for (int32_t i = 0; i < c.statusCount && n < 2; i++)
        if (SameName(file, c.status[i].chId, name))
            found[n++] = ComtradeRole{'D', i, 0, 0};
    return n;
}

/* The same, with a "!" after the channel turning its normal state over
 * (the whole text, "!" included, is tried as a ch_id first). Returns 1,
 * 0 when no channel has the name, -1 for "!" after an analog channel. */
int ChannelNamed(const ComtradeFile* file, const char* text, ComtradeRole* role)
{
    if (ChannelNamedExactly(file, text, role))
        return 1;
    const size_t n = std::strlen(text);
    if (n < 2 || text[n - 1] != '!')
        return 0;
    char name[512];
    CopyText(name, sizeof name, text);
    name[n - 1] = '\0';
    if (!ChannelNamedExactly(file, Trim(name), role))
        return 0;
    if (role->kind != 'D')
        return -1;
    role->normalFlipped = 1;
    return 1;
}

/* "A8" or "D1": the channel of a role as its line numbers it. */
void RoleChannelText(const ComtradeFile* file, const ComtradeRole& r, char* out, size_t size)
{
    const ComtradeConfig& c = file->cfg;
    std::snprintf(out, size, "%c%d", r.kind,
                  static_cast<int>(r.kind == 'A' ? c.analog[r.channel].index : c.status[r.channel].index));
}

}  // namespace

int ComtradeFindRoles(ComtradeFile* file, const char* rolesText, ComtradeRole roles[COMTRADE_ROLES])
{
    std::memset(roles, 0, sizeof(ComtradeRole) * COMTRADE_ROLES);
    if (rolesText && rolesText[0]) {
        char text[1024];
        if (!CopyText(text, sizeof text, rolesText)) {
            SetReasonOf(file, _("--roles: longer than %d characters"), static_cast<int>(sizeof text) - 1);
            return -1;
        }
        for (char* item = text; item;) {
            char* comma = std::strchr(item, ',');
            if (comma)
                *comma++ = '\0';
            char* eq = std::strchr(item, '=');
            if (!eq) {
                SetReasonOf(file, _("--roles: \"%.60s\" is not ROLE=CHANNEL"), Trim(item));
                return -1;
            }
            *eq = '\0';
            const char* name = Trim(item);
            const char* channel = Trim(eq + 1);
            int r = 0;
            while (r < COMTRADE_ROLES && !SameTextIgnoringCase(name, comtradeRoleNames[r]))
                r++;
            if (r == COMTRADE_ROLES) {
                SetReasonOf(file, _("--roles: \"%.40s\" is none of the roles ozz, ovz1, ovz2, ovz31, ovz4, okno"), name);
                return -1;
            }
            if (roles[r].kind) {
                SetReasonOf(file, _("--roles: the role %s is given twice"), comtradeRoleNames[r]);
                return -1;
            }
            const int named = ChannelNamed(file, channel, &roles[r]);
            if (named < 0) {
                SetReasonOf(file, _("--roles: %s=%.60s: \"!\" (the other normal state) is for a status channel"),
                            comtradeRoleNames[r], channel);
                return -1;
            }
            if (!named) {
                SetReasonOf(file, _("--roles: %s=%.60s: the file has no channel An, Dn or ch_id \"%.60s\""),
                            comtradeRoleNames[r], channel, channel);
                return -1;
            }
            item = comma;
        }
    }
    /* A role --roles does not give is the channel of its name; two such
     * channels are ambiguous, refused naming both (--roles settles it). */
    int found = 0;
    for (int r = 0; r < COMTRADE_ROLES; r++) {
        if (!roles[r].kind) {
            ComtradeRole named[2];
            const int n = ChannelsOfName(file, comtradeRoleNames[r], named);
            if (n > 1) {
                char one[16], two[16], id1[128], id2[128];
                RoleChannelText(file, named[0], one, sizeof one);
                RoleChannelText(file, named[1], two, sizeof two);
                const ComtradeConfig& c = file->cfg;
                const char* t1 = named[0].kind == 'A' ? c.analog[named[0].channel].chId : c.status[named[0].channel].chId;
                const char* t2 = named[1].kind == 'A' ? c.analog[named[1].channel].chId : c.status[named[1].channel].chId;
                SetReasonOf(file, _("the role %s matches two channels by name: %s (%.40s) and %s (%.40s); give it with "
                                  "--roles %s=%s or %s=%s"), comtradeRoleNames[r], one,
                            ComtradeTextUtf8(file, t1, id1, sizeof id1), two, ComtradeTextUtf8(file, t2, id2, sizeof id2),
                            comtradeRoleNames[r], one, comtradeRoleNames[r], two);
                return -1;
            }
            if (n == 1)
                roles[r] = named[0];
        }
        found += roles[r].kind != 0;
    }
    /* One channel for one role; ozz is the measured quantity, analog. */
    char channel[16];
    for (int r = 0; r < COMTRADE_ROLES; r++) {
        if (!roles[r].kind)
            continue;
        for (int q = r + 1; q < COMTRADE_ROLES; q++)
            if (roles[q].kind == roles[r].kind && roles[q].channel == roles[r].channel) {
                RoleChannelText(file, roles[r], channel, sizeof channel);
                SetReasonOf(file, _("the roles %s and %s are both on channel %s: each role needs a channel of its own"),
                            comtradeRoleNames[r], comtradeRoleNames[q], channel);
                return -1;
            }
        if (roles[r].kind == 'D')
            roles[r].normal = file->cfg.status[roles[r].channel].normal ^ roles[r].normalFlipped;
    }
    if (roles[0].kind == 'D') {
        RoleChannelText(file, roles[0], channel, sizeof channel);
        SetReasonOf(file, _("the role ozz is on the status channel %s: it needs an analog channel (the measured quantity)"),
                    channel);
        return -1;
    }
    return found;
}


/* ===========================================================================
 * The timing stage's recording
 * ========================================================================= */

const char* ComtradeWorkChannelName(int32_t ch, char* out, size_t size)
{
    if (!comtradeWork.cfg.analog || ch < 0 || ch >= COMTRADE_ROLES || comtradeWorkRolesFound < COMTRADE_ROLES)
        return nullptr;
    const ComtradeRole& r = comtradeWorkRoles[ch];
    const char* id = r.kind == 'A' ? comtradeWork.cfg.analog[r.channel].chId : comtradeWork.cfg.status[r.channel].chId;
    return ComtradeTextUtf8(&comtradeWork, id, out, size);
}

namespace {

int64_t Gcd(int64_t a, int64_t b)
{
    a = a < 0 ? -a : a;
    b = b < 0 ? -b : b;
    while (b) {
        const int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

/* A channel of primary values taken to the secondary side: its scale
 * times secondary / primary, exactly where both are whole numbers and the
 * exact scale still fits (else in double precision). */
void TakeToSecondary(ComtradeAnalog* ch)
{
    const double pri = ch->primary, sec = ch->secondary;
    ch->a = ch->a * sec / pri;
    ch->b = ch->b * sec / pri;
    const double limit = 1099511627776.0;   /* 2^40 */
    if (!ch->scaleDen || pri != std::floor(pri) || sec != std::floor(sec) || pri > limit || sec > limit) {
        ch->scaleDen = 0;
        return;
    }
    int64_t p = static_cast<int64_t>(pri), q = static_cast<int64_t>(sec);
    const int64_t g = Gcd(p, q);
    p /= g;
    q /= g;
    const int64_t most = INT64_C(1) << 31;
    if (ch->scaleNum > most / q || ch->scaleNum < -(most / q) || ch->scaleOffset > (INT64_C(1) << 61) / q ||
        ch->scaleOffset < -((INT64_C(1) << 61) / q) || ch->scaleDen > (INT64_C(1) << 62) / p) {
        ch->scaleDen = 0;
        return;
    }
    ch->scaleNum *= q;
    ch->scaleOffset *= q;
    ch->scaleDen *= p;
    const int64_t h = Gcd(Gcd(ch->scaleNum, ch->scaleOffset), ch->scaleDen);
    if (h > 1) {
        ch->scaleNum /= h;
        ch->scaleOffset /= h;
        ch->scaleDen /= h;
    }
}

}  // namespace

int AcceptComtradeWork(void)
{
    ComtradeFile& f = comtradeWork;
    comtradeWorkRolesFound = ComtradeFindRoles(&f, comtradeRolesText, comtradeWorkRoles);
    if (comtradeWorkRolesFound < 0) {
        CopyText(recordingReason, sizeof recordingReason, f.reason);
        return 0;
    }
    if (comtradeWorkRolesFound < COMTRADE_ROLES) {
        char missing[64] = "";
        for (int r = 0; r < COMTRADE_ROLES; r++)
            if (!comtradeWorkRoles[r].kind) {
                AppendTextTo(missing, sizeof missing, missing[0] ? ", " : "");
                AppendTextTo(missing, sizeof missing, comtradeRoleNames[r]);
            }
        std::snprintf(recordingReason, sizeof recordingReason,
                      _("%d of the six roles have no channel: %s (no ch_id of that name; give them with --roles)"),
                      COMTRADE_ROLES - comtradeWorkRolesFound, missing);
        return 0;
    }
    /* A role's analog channel in a unit the reader does not know cannot
     * be taken as thousandths: refused, never read as raw numbers. One of
     * primary values is taken to the secondary side by its ratio; the
     * analysed magnitude (ozz) of primary values without a usable ratio
     * is refused (an output's channel is binarised as it is). */
    for (int r = 0; r < COMTRADE_ROLES; r++) {
        comtradeWorkRatio[r] = 0;
        if (comtradeWorkRoles[r].kind != 'A')
            continue;
        const ComtradeAnalog& ch = f.cfg.analog[comtradeWorkRoles[r].channel];
        comtradeWorkAnalog[r] = ch;
        if (ch.ps == 'P') {
            const int usable = ch.primary > 0 && ch.secondary > 0 && std::isfinite(ch.primary / ch.secondary);
            if (usable) {
                TakeToSecondary(&comtradeWorkAnalog[r]);
                comtradeWorkRatio[r] = 1;
            } else if (r == 0) {
                std::snprintf(recordingReason, sizeof recordingReason,
                              _("A%d (ozz): primary values without a usable ratio (primary %.15g, secondary %.15g): "
                              "the analysis needs secondary values"), static_cast<int>(ch.index), ch.primary,
                              ch.secondary);
                return 0;
            }
        }
        if (ComtradeUnitPower(ch.uu) < 0) {
            char unit[64];
            std::snprintf(recordingReason, sizeof recordingReason,
                          _("A%d (%s): the unit \"%s\" is none of V, kV, mV, A, kA, mA (in any case, or in "
                          "Cyrillic letters): its values cannot be taken as thousandths of a volt or an ampere"),
                          static_cast<int>(ch.index), comtradeRoleNames[r], ComtradeTextUtf8(&f, ch.uu, unit, sizeof unit));
            return 0;
        }
    }
    const int64_t records = f.data.samples;
    const int64_t bytes = COMTRADE_ROLES * 2 * records + 2;
    if (records > INT32_MAX || bytes > recordingSampleLimit || bytes > INT32_MAX) {
        std::snprintf(recordingReason, sizeof recordingReason,
                      _("its %lld samples make channel arrays of %lld bytes, more than the %lld the stage takes"),
                      static_cast<long long>(records), static_cast<long long>(bytes),
                      static_cast<long long>(recordingSampleLimit < INT32_MAX ? recordingSampleLimit : INT32_MAX));
        return 0;
    }
    recording.channels = COMTRADE_ROLES;
    recording.samplesPerChannel = static_cast<int32_t>(f.data.samples);
    recording.fStep = RoundToFloat(1000000.0 / f.cfg.sampleRate);
    recording.scale = 1.0;
    recording.dataOffset = 0;
    RunFlagsSet(RF_FMT_CFG);
    return 1;
}

int ProbeComtrade(const char* path)
{
    if (!comtradeEnabled || !RecordingIsComtrade(workFileExt))
        return 0;
    comtradeWorkRolesFound = 0;
    for (int r = 0; r < COMTRADE_ROLES; r++)
        comtradeWorkMissing[r] = comtradeWorkClipped[r] = 0;
    if (!ComtradeOpen(&comtradeWork, path ? path : "")) {
        CopyText(recordingReason, sizeof recordingReason, comtradeWork.reason);
        return 0;
    }
    return AcceptComtradeWork();
}

namespace {

/* A block's run of missing samples at its start in one role's channel:
 * the block cannot hold them (the sample before is another block's), so
 * they are filled once every block is in. */
struct LeadingGap {
    int64_t first;            /* the block's first record */
    int32_t length;           /* missing records from there */
    int32_t whole;            /* 1 when the whole block is missing */
};

/* Where a block's records lie: its first record's index and the first
 * and last positions they take. */
struct BlockSpan {
    int64_t first;
    int64_t from, to;
    int64_t firstValue, lastValue;   /* the first and last record's numbers (stamps) */
};

/* A record that cannot be placed: its sample number (or time stamp)
 * repeats one before it, goes back, or lies beyond the last record's. */
struct PlaceFault {
    int64_t record;           /* its index, from 0; INT64_MAX: none */
    int64_t value, previous;  /* its number (stamp) and the one before it (-1: none) */
};

/* What the role sink counts and keeps while the blocks come in (on
 * several threads). */
struct RoleRead {
    std::mutex lock;          /* for leading, spans and fault */
    std::vector<LeadingGap> leading[COMTRADE_ROLES];
    std::vector<BlockSpan> spans;
    PlaceFault fault;
    std::atomic<int64_t> missing[COMTRADE_ROLES];
    std::atomic<int64_t> clipped[COMTRADE_ROLES];
} roleRead;

/* The sample of an integer stored value on the channel's exact scale, or
 * ComtradeSampleOf's answer for anything else. */
inline int16_t RoleSample(const ComtradeAnalog* ch, double x, int* kind)
{
    const int64_t xi = static_cast<int64_t>(x >= -2147483648.0 && x <= 2147483648.0 ? x : 0);
    if (ch->scaleDen == 1 && static_cast<double>(xi) == x) {
        const int64_t v = ch->scaleNum * xi + ch->scaleOffset;
        if (v >= INT16_MIN && v <= INT16_MAX) {
            *kind = COMTRADE_VALUE_KEPT;
            return static_cast<int16_t>(v);
        }
    }
    return ComtradeSampleOf(ch, x, kind);
}

/* Keeps the fault of the earliest record. */
void NoteFault(int64_t record, int64_t value, int64_t previous)
{
    std::lock_guard<std::mutex> hold(roleRead.lock);
    if (record < roleRead.fault.record)
        roleRead.fault = PlaceFault{record, value, previous};
}

/* The positions between two records (previous + 1 to p - 1) that no
 * record holds: each holds the sample before it, or 0 before the block's
 * first sample (lead < 0). Returns how many there were. */
int64_t HoldAbsent(int16_t* out, int64_t previous, int64_t p, int64_t lead)
{
    for (int64_t q = previous + 1; q < p; q++)
        out[q] = lead >= 0 ? out[q - 1] : 0;
    return p > previous + 1 ? p - previous - 1 : 0;
}

/* Puts a block's role channels into recording.samples: analog values by
 * ComtradeSampleOf, status channels as 1 where operated (the state other
 * than normal); record k at position at[k] (Placed) or first + k; a
 * position no record holds, and a missing sample, hold the one before it
 * in the block, a run at the block's start is kept in leading for later. */
template <bool Placed>
void RoleChannels(const ComtradeBlock* b, const int64_t* at)
{
    const int32_t n = recording.samplesPerChannel;
    const int64_t from = Placed ? at[0] : b->first;
    for (int r = 0; r < COMTRADE_ROLES; r++) {
        const ComtradeRole& role = comtradeWorkRoles[r];
        int16_t* out = recording.samples + static_cast<int64_t>(r) * n + (Placed ? 0 : b->first);
        int64_t missing = 0, clipped = 0;
        int64_t lead = -1;    /* the first position of the block that holds a sample */
        int64_t previous = Placed ? from - 1 : -1;
        if (role.kind == 'A') {
            const ComtradeAnalog* ch = &comtradeWorkAnalog[r];
            const double* in = b->analog + static_cast<int64_t>(role.channel) * b->count;
            for (int32_t k = 0; k < b->count; k++) {
                const int64_t p = Placed ? at[k] : k;
                if (Placed)
                    missing += HoldAbsent(out, previous, p, lead);
                previous = p;
                int kind;
                out[p] = RoleSample(ch, in[k], &kind);
                if (kind == COMTRADE_VALUE_KEPT) {
                    lead = lead < 0 ? p : lead;
                } else if (kind == COMTRADE_VALUE_MISSING) {
                    missing++;
                    out[p] = lead >= 0 ? out[p - 1] : 0;
                } else {
                    lead = lead < 0 ? p : lead;
                    clipped++;
                }
            }
        } else {
            const uint8_t* in = b->status + static_cast<int64_t>(role.channel) * b->count;
            const uint8_t normal = static_cast<uint8_t>(role.normal);
            for (int32_t k = 0; k < b->count; k++) {
                const int64_t p = Placed ? at[k] : k;
                if (Placed)
                    missing += HoldAbsent(out, previous, p, lead);
                previous = p;
                if (in[k] > 1) {
                    missing++;
                    out[p] = lead >= 0 ? out[p - 1] : 0;
                } else {
                    lead = lead < 0 ? p : lead;
                    out[p] = in[k] != normal;
                }
            }
        }
        if (missing) {
            roleRead.missing[r].fetch_add(missing);
            const int64_t start = Placed ? from : 0;
            const int64_t span = Placed ? at[b->count - 1] - from + 1 : b->count;
            if (lead != start) {
                const LeadingGap gap = {Placed ? from : b->first,
                                        static_cast<int32_t>(lead < 0 ? span : lead - start), lead < 0};
                std::lock_guard<std::mutex> hold(roleRead.lock);
                roleRead.leading[r].push_back(gap);
            }
        }
        if (clipped)
            roleRead.clipped[r].fetch_add(clipped);
    }
}

/* The role sink: a block whose records are numbered one after another
 * from the recording's first sample goes in at its own index, as most
 * files are; any other is placed record by record (by number or time
 * stamp), every position checked to rise within the recording. */
void RoleSink(const ComtradeBlock* b, void*)
{
    const ComtradeData& d = comtradeWork.data;
    int consecutive = !d.byStamp;
    for (int32_t k = 0; k < b->count && consecutive; k++)
        consecutive = b->sampleNumber[k] == d.firstNumber + b->first + k;
    if (consecutive) {
        RoleChannels<false>(b, nullptr);
        std::lock_guard<std::mutex> hold(roleRead.lock);
        roleRead.spans.push_back(BlockSpan{b->first, b->first, b->first + b->count - 1, b->sampleNumber[0],
                                           b->sampleNumber[b->count - 1]});
        return;
    }
    std::vector<int64_t> at(static_cast<size_t>(b->count));
    for (int32_t k = 0; k < b->count; k++) {
        at[static_cast<size_t>(k)] = ComtradeRecordPosition(&comtradeWork, b->sampleNumber[k], b->timestamp[k]);
        const int64_t before = k ? at[static_cast<size_t>(k) - 1] : -1;
        if (at[static_cast<size_t>(k)] <= before || at[static_cast<size_t>(k)] >= d.samples ||
            at[static_cast<size_t>(k)] < 0) {
            NoteFault(b->first + k, d.byStamp ? b->timestamp[k] : b->sampleNumber[k],
                      k ? (d.byStamp ? b->timestamp[k - 1] : b->sampleNumber[k - 1]) : -1);
            return;
        }
    }
    /* In a file without absent records a block not numbered one after
     * another holds a number that repeats or goes back, here or where the
     * spans meet: nothing to write. (A file with absent records is read on
     * one thread, so that no two blocks ever write one position.) */
    if (d.absent || d.byStamp)
        RoleChannels<true>(b, at.data());
    std::lock_guard<std::mutex> hold(roleRead.lock);
    const int64_t* value = d.byStamp ? b->timestamp : b->sampleNumber;
    roleRead.spans.push_back(BlockSpan{b->first, at.front(), at.back(), value[0], value[b->count - 1]});
}

/* Once every block is in: the blocks' spans in the records' order must
 * rise from one to the next (else the fault of the first record that
 * does not); the positions between them (and before the first) are
 * absent, whole gaps in every role. Returns 0 on a fault. */
int PlaceSpans(void)
{
    std::vector<BlockSpan>& spans = roleRead.spans;
    std::sort(spans.begin(), spans.end(), [](const BlockSpan& x, const BlockSpan& y) { return x.first < y.first; });
    int64_t end = 0;          /* the positions below end are taken */
    for (size_t i = 0; i < spans.size(); i++) {
        const BlockSpan& s = spans[i];
        if (i && s.from < end) {
            NoteFault(s.first, s.firstValue, spans[i - 1].lastValue);
            return 0;
        }
        if (s.from > end) {
            for (int r = 0; r < COMTRADE_ROLES; r++) {
                roleRead.missing[r].fetch_add(s.from - end);
                roleRead.leading[r].push_back(LeadingGap{end, static_cast<int32_t>(s.from - end), 1});
            }
        }
        end = s.to + 1;
    }
    return 1;
}

/* Fills the leading gaps of role r's blocks, in the order of the records:
 * each holds the last sample before it; the missing samples at the
 * recording's start take the first sample after them; a channel with no
 * sample at all is 0. */
void FillLeadingGaps(int r)
{
    std::vector<LeadingGap>& gaps = roleRead.leading[r];
    std::sort(gaps.begin(), gaps.end(), [](const LeadingGap& x, const LeadingGap& y) { return x.first < y.first; });
    const int32_t n = recording.samplesPerChannel;
    int16_t* v = recording.samples + static_cast<int64_t>(r) * n;
    int64_t start = 0;        /* records [0, start) missing, nothing before them */
    for (const LeadingGap& g : gaps) {
        if (start > 0 && g.first > start) {
            for (int64_t k = 0; k < start; k++)
                v[k] = v[start];
            start = -1;
        }
        if (start >= 0 && g.first == start) {
            start = g.first + g.length;
            if (!g.whole) {
                for (int64_t k = 0; k < start; k++)
                    v[k] = v[start];
                start = -1;
            }
            continue;
        }
        start = -1;
        /* The block's own holding filled what follows the run. */
        for (int64_t k = g.first; k < g.first + g.length; k++)
            v[k] = v[k - 1];
    }
    if (start > 0)
        for (int64_t k = 0; k < start; k++)
            v[k] = start < n ? v[start] : 0;
    gaps.clear();
}

}  // namespace

int ReadComtradeWorkFile(void)
{
    RunFlagsClear(RF_SAMPLES_READY);
    const int64_t need = RecordingSampleBytes(recording.channels, recording.samplesPerChannel);
    if (!recording.samples || recording.channels != COMTRADE_ROLES || comtradeWorkRolesFound < COMTRADE_ROLES ||
        need > recording.sampleBytes || recording.samplesPerChannel != comtradeWork.data.samples)
        return 0;
    /* Nothing recorded is nothing to analyse: the samples are not ready,
     * as for a bench recording with no data after its header. */
    if (comtradeWork.data.records == 0)
        return 0;
    const ComtradeData& data = comtradeWork.data;
    const int threads = data.absent || data.byStamp ? 1 : BlockThreads(data.bytes);
    const int32_t n = recording.samplesPerChannel;
    for (int r = 0; r < COMTRADE_ROLES; r++) {
        roleRead.missing[r].store(0);
        roleRead.clipped[r].store(0);
        roleRead.leading[r].clear();
        comtradeWorkMissing[r] = comtradeWorkClipped[r] = 0;
    }
    roleRead.spans.clear();
    roleRead.fault = PlaceFault{INT64_MAX, -1, -1};
    int read = ComtradeReadBlocks(&comtradeWork, RoleSink, nullptr, threads);
    const int placed = read && roleRead.fault.record == INT64_MAX && PlaceSpans();
    for (int r = 0; r < COMTRADE_ROLES; r++) {
        comtradeWorkMissing[r] = roleRead.missing[r].load();
        comtradeWorkClipped[r] = roleRead.clipped[r].load();
        if (placed)
            FillLeadingGaps(r);
        roleRead.leading[r].clear();
    }
    roleRead.spans.clear();
    if (read && !placed) {
        /* A record that cannot be placed: its number (stamp) repeats, goes
         * back or lies beyond the last record's. */
        const PlaceFault& f = roleRead.fault;
        const ComtradeData& d = comtradeWork.data;
        if (f.previous >= 0 && f.value <= f.previous)
            SetReasonOf(&comtradeWork, d.byStamp ? _("record %lld: time stamp %lld after %lld: time stamps that repeat "
                                                     "or go back are refused")
                                                 : _("record %lld: sample number %lld after %lld: sample numbers that "
                                                     "repeat or go back are refused"),
                        static_cast<long long>(f.record + 1), static_cast<long long>(f.value),
                        static_cast<long long>(f.previous));
        else if (d.byStamp)
            SetReasonOf(&comtradeWork, _("record %lld: time stamp %lld lies in the sample step of the record before it "
                                       "(%lld)"), static_cast<long long>(f.record + 1), static_cast<long long>(f.value),
                        static_cast<long long>(f.previous));
        else
            SetReasonOf(&comtradeWork, _("record %lld: sample number %lld is beyond the last record's %lld, or the "
                                       "numbers go back after it"), static_cast<long long>(f.record + 1),
                        static_cast<long long>(f.value), static_cast<long long>(d.samples + d.firstNumber - 1));
        read = 0;
    }
    if (!read) {
        ShowMessageFormatted("ReadWorkFile()\n%s", comtradeWork.reason);
        CopyText(recordingReason, sizeof recordingReason, comtradeWork.reason);
        return 0;
    }
    /* The analysed magnitude (ozz) mostly beyond the 16 bits is a flat
     * line at the bench's mark, not a recording to time. An output's
     * analog channel is binarised as it is: its level beyond the 16 bits
     * is the bench's mark, whose magnitude is the peak (told, not
     * refused). */
    for (int r = 0; r < 1; r++) {
        if (comtradeWorkClipped[r] * 2 > static_cast<int64_t>(n)) {
            const ComtradeAnalog& ch = comtradeWork.cfg.analog[comtradeWorkRoles[r].channel];
            std::snprintf(recordingReason, sizeof recordingReason,
                          _("%lld of the %lld samples of A%d (%s, in %.20s) do not fit the 16-bit thousandths of "
                          "its unit: a x + b is beyond -32768..32767 (a channel of primary values?)"),
                          static_cast<long long>(comtradeWorkClipped[r]), static_cast<long long>(n),
                          static_cast<int>(ch.index), comtradeRoleNames[r], ch.uu);
            ShowMessageFormatted("ReadWorkFile()\n%s", recordingReason);
            return 0;
        }
    }
    recording.samples[static_cast<int64_t>(COMTRADE_ROLES) * recording.samplesPerChannel] = 0;
    RunFlagsSet(RF_SAMPLES_READY);
    return 1;
}
