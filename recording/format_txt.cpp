/* format_txt.cpp: the bench's .TXT export: the probe of its header and
 * the import of its text lines into the channel arrays, in order or from
 * any line on (for a read on several threads). */
#include <cstring>

#include "common/run_state.h"
#include "common/status.h"
#include "common/text.h"
#include "common/translated.h"
#include "recording/recording.h"
#include "recording/recording_parts.h"
#include "signal/numeric.h"

using namespace recording_bench;

namespace {

/* The .TXT header text, zero-filled before every read and one byte or
 * more longer than what is read, so it is always terminated. */
char headerBuffer[HEADER_BUFFER_SIZE];

/* One .TXT line: at most 1,023 characters and a terminator. */
char lineBuffer[LINE_BUFFER_SIZE];

/* The "%d" that follows a key in the .TXT header (the key's tab is a
 * white-space directive: any white space is skipped). A text with no digits
 * gives 0; a value beyond the 32-bit range is held at the range's end (and
 * then refused by HeaderCountsFit as a size). */
int32_t ScanKeyInt(const char* key)
{
    const char* at = std::strstr(headerBuffer, key);
    return at ? ParseLeadingInt32(at + std::strlen(key)) : 0;
}

/* The "%f" (32-bit float) that follows a key in the .TXT header; 0 when
 * the key does not occur or no number follows it. */
float ScanKeyFloat(const char* key)
{
    const char* at = std::strstr(headerBuffer, key);
    if (!at)
        return 0.0f;
    float value = 0.0f;
    ScanTabFloat(at + std::strlen(key), &value);
    return value;
}


}  // namespace

int ProbeTxt(void)
{
    if (RecordingExtensionOf(workFileExt) != RECORDING_TXT)
        return 0;
    FILE* f = recording.recordingFile;
    std::memset(headerBuffer, 0, sizeof headerBuffer);
    if (!f || std::fseek(f, 0, SEEK_SET) != 0 || std::fread(headerBuffer, 1, TXT_HEADER_READ, f) == 0) {
        SetReason(_("the file is empty"));
        return 0;
    }
    /* The searches stop at the first zero byte: at the latest the buffer's
     * zero after the 500 bytes read. */
    if (!std::strstr(headerBuffer, "ADC") || !std::strstr(headerBuffer, "Duration")) {
        SetReason(_("its first 500 bytes lack the words \"ADC\" and \"Duration\" of a .TXT header"));
        return 0;
    }

    recording.channels = ScanKeyInt("Channels:\t");
    recording.samplesPerChannel = ScanKeyInt("Size:\t");
    recording.fStep = ScanKeyFloat("Step:\t");
    if (recording.fStep == 0.0f) {
        float rate = ScanKeyFloat("Rate:\t");
        if (rate != 0.0f)
            recording.fStep = RoundToFloat(1000000.0 / static_cast<double>(rate));
    }
    const int stepUsable = StepUsable();
    recording.scale = 32.768;

    const char* marker = std::strstr(headerBuffer, ", V\r\n");
    if (!marker) {
        if (stepUsable)
            SetReason(_("its first 500 bytes lack the end of the column titles, \", V\" and CR LF"));
        return 0;
    }
    recording.dataOffset = static_cast<int32_t>(marker - headerBuffer) + 5;
    if (!stepUsable)
        return 0;
    if (recording.samplesPerChannel == 0 || recording.channels == 0) {
        SetReason(_("header field %s is 0 or missing"), recording.channels == 0 ? "Channels" : "Size");
        return 0;
    }
    if (!HeaderCountsFit())
        return 0;
    RunFlagsSet(RF_FMT_TXT);
    return 1;
}

namespace recording_bench {

/* Appends characters to the line being collected, up to the line buffer's
 * 1,023; commas become points. */
void AppendToLine(LineCursor* cursor, const unsigned char* s, size_t length)
{
    size_t room = LINE_BUFFER_SIZE - 1 - cursor->kept;
    if (length > room)
        length = room;
    char* to = cursor->text + cursor->kept;
    for (size_t i = 0; i < length; i++)
        to[i] = s[i] == ',' ? '.' : static_cast<char>(s[i]);
    cursor->kept += length;
}

/* The line collected is complete: its samples (when it gives any) go to
 * the arrays at the line index, and the index moves on. */
void EndLine(LineCursor* cursor)
{
    const Conversion& c = conversion;
    cursor->text[cursor->kept] = '\0';
    cursor->kept = 0;
    const int32_t line = cursor->line++;
    if (line >= c.n)
        return;
    /* The first field (up to the first tab) is skipped; the rest, tab and
     * trailing carriage return included, gives samples when it is longer
     * than 10 characters. */
    const char* text = cursor->text;
    const char* textEnd = text + std::strlen(text);
    const char* p = std::strchr(text, '\t');
    if (!p)
        p = textEnd;
    if (textEnd - p <= 10)
        return;
    cursor->given++;
    for (int32_t j = 0; j < c.channels && *p; j++) {
        /* A field that holds no number gives 0; the channels after the
         * line's last field keep the 0 they hold. */
        float value = 0.0f;
        ScanTabFloat(p, &value);
        c.out[static_cast<int64_t>(j) * c.n + line] = SampleFromDouble(static_cast<double>(value) * 1000.0);
        p++;
        while (*p && *p != '\t')
            p++;
    }
}

/* The samples a text import did not find: the lines of the header's
 * count that gave none, times the channels. */
void FinishTextCount(int64_t given)
{
    const Conversion& c = conversion;
    const int64_t lines = given < c.n ? given : c.n;
    recordingSamplesMissing = (static_cast<int64_t>(c.n) - lines) * c.channels;
}

/* Sets up a text import: every sample is 0 until a line gives it. */
void BeginText(void)
{
    SetStatus("Импорт данных из .TXT", nullptr, nullptr, -1);
    std::memset(conversion.out, 0,
                static_cast<size_t>(RecordingSampleBytes(conversion.channels, conversion.n)));
}

/* Imports the next size bytes of text at the cursor. A line runs from its
 * first character (the data's first, or the line feed that ended the line
 * before) up to the next line feed or the end of the data; lines may run
 * across blocks. Nothing more is taken once the cursor's lines have ended. */
void FeedLines(LineCursor* cursor, const unsigned char* data, int64_t size)
{
    const unsigned char* p = data;
    const unsigned char* end = data + size;
    if (!cursor->started && p < end) {
        cursor->started = 1;
        AppendToLine(cursor, p++, 1);
    }
    while (p < end && cursor->line < cursor->stop) {
        const unsigned char* feed = static_cast<const unsigned char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!feed) {
            AppendToLine(cursor, p, static_cast<size_t>(end - p));
            break;
        }
        AppendToLine(cursor, p, static_cast<size_t>(feed - p));
        EndLine(cursor);
        AppendToLine(cursor, feed, 1);
        p = feed + 1;
    }
}

/* Ends a cursor's import at the end of the data with its last line. */
void FinishLines(LineCursor* cursor)
{
    if (cursor->started && cursor->line < cursor->stop)
        EndLine(cursor);
}

/* The cursor of a whole import in order (ParseText, a read on one thread),
 * over the process-wide line buffer. */
LineCursor TextCursor(void)
{
    LineCursor cursor = {0, conversion.n, 0, 0, lineBuffer, 0};
    return cursor;
}

}  // namespace recording_bench

int ParseText(void)
{
    if (!BeginConversion()) {
        SetStatus("Импорт данных из .TXT", nullptr, nullptr, -1);
        return 0;
    }
    BeginText();
    LineCursor cursor = TextCursor();
    if (recording.rawData && recording.rawSize > 0)
        FeedLines(&cursor, recording.rawData, recording.rawSize);
    FinishLines(&cursor);
    FinishTextCount(cursor.given);
    conversion.out[static_cast<int64_t>(conversion.channels) * conversion.n] = 0;
    RunFlagsSet(RF_SAMPLES_READY);
    return 1;
}
