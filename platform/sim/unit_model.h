/* unit_model.h: the model of a ТЕЛВ unit's five trip outputs, as the
 * simulated bench hears the tones the program plays: its description (an
 * INI text, or the built-in default unit) and the status register it shows
 * for a stretch of the signal at its inputs. Pure portable code, no state
 * of its own: the simulated bench and any other listener share it.
 *
 * The description, INI form:
 *
 *   [bench]
 *   gain = 1.0        ; mV of output peak per unit of sample value
 *   hvGain = 1.0      ; the high-voltage amplifier's gain, in the path in
 *                     ; high-voltage mode
 *   [3Io+]            ; one section per output: 3Io+ 3Io- 3Uo+ 3Uo- 3Uo
 *   channel = left    ; left or right
 *   pickup = 50:16000, 150:24000, 1000:1200   ; frequency:millivolts (peak)
 *
 * Pickups are interpolated linearly between the listed frequencies and
 * held flat beyond the ends; an output without a pickup never trips. An
 * output without a channel hears the built-in unit's: 3Io+ and 3Io- the
 * left, the three 3Uo outputs the right. Lines
 * starting with ';' or '#' are comments. Anything else (an unknown section
 * or key, a key given twice, a number that does not scan, frequencies that
 * do not rise) refuses the whole description with a message naming the
 * line.
 */
#ifndef TELV_UNIT_MODEL_H
#define TELV_UNIT_MODEL_H

#include <cstddef>
#include <cstdint>

enum {
    UNIT_OUTPUTS      = 5,
    UNIT_MAX_POINTS   = 64,
    UNIT_WINDOW       = 1764,  /* frames heard at once: two periods of 50 Hz */
    UNIT_ERROR_SIZE   = 512,
    UNIT_LEFT         = 0,
    UNIT_RIGHT        = 1,
};

/* The outputs, in the order of their sections' names in unitOutputNames. */
enum { UNIT_3IO_POS, UNIT_3IO_NEG, UNIT_3UO_POS, UNIT_3UO_NEG, UNIT_3UO };

extern const char* const unitOutputNames[UNIT_OUTPUTS];  /* "3Io+", ... "3Uo" */

struct UnitOutput {
    int channel;                      /* UNIT_LEFT or UNIT_RIGHT */
    int points;                       /* 0: never trips */
    double frequency[UNIT_MAX_POINTS];/* Hz, rising */
    double pickup[UNIT_MAX_POINTS];   /* mV peak at that frequency */
};

struct UnitDescription {
    double gain;     /* mV at the unit per unit of sample value */
    double hvGain;   /* the amplifier's gain when it is in the path */
    UnitOutput outputs[UNIT_OUTPUTS];
};

/* The built-in unit: every output trips somewhere inside every sweep that
 * can reach it (3Io+ and 3Io- on the left channel, the three 3Uo outputs
 * on the right). */
void UnitDefault(UnitDescription* unit);

/* Parses the INI text (length bytes) into *unit. name is the file's name
 * for messages. Returns 1; on a malformed text returns 0 and writes
 * "NAME:LINE: reason" into error (UNIT_ERROR_SIZE bytes), *unit then
 * undefined. */
int UnitParse(const char* text, size_t length, const char* name, UnitDescription* unit,
              char* error);

/* Reads and parses the file at path. Returns 1; 0 with the reason in error
 * (a file that cannot be opened or read, a folder, a FIFO or a device,
 * which is refused at once without reading from it, or a malformed
 * text). */
int UnitLoadFile(const char* path, UnitDescription* unit, char* error);

/* The pickup of output at frequency, interpolated; a negative value when
 * the output has no pickup. */
double UnitPickup(const UnitOutput* output, double frequency);

/* What one channel carries over a window: its largest magnitude and its
 * frequency from the zero crossings (0 when fewer than two crossings). */
struct ChannelLevel {
    double peak;
    double frequency;
};

/* Measures count samples of one channel, sample k at samples[k * stride]. */
ChannelLevel UnitMeasure(const int16_t* samples, int count, int stride);

/* The status register the unit shows while it hears left and right, with
 * the high-voltage amplifier in the path when amplifier is set: 0x78 with
 * the bit of each active output changed (bits 3 to 6 cleared, bit 7 set). */
uint8_t UnitStatus(const UnitDescription* unit, int amplifier, ChannelLevel left,
                   ChannelLevel right);

/* The same for the window of frames ending just before frame position of a
 * stereo image's data area (frames interleaved, left first). */
uint8_t UnitStatusAt(const UnitDescription* unit, int amplifier, const int16_t* frames,
                     int frameCount, int position);

#endif
