/* monitor.h: the output monitor, the thread that polls the parallel port's
 * status register while a burst plays and latches, for each of the unit's
 * five outputs, the amplitude at which it tripped. */
#ifndef TELV_MONITOR_H
#define TELV_MONITOR_H

#include <atomic>
#include <cstdint>

/* Status register bits of the five trip inputs. Bits 3 to 6 read their pins
 * directly (active low); bit 7 reads BUSY inverted (active high). */
enum : uint8_t {
    STATUS_3UO     = 0x08,  /* bit 3: active when 0 */
    STATUS_3UO_NEG = 0x10,  /* bit 4: active when 0 */
    STATUS_3UO_POS = 0x20,  /* bit 5: active when 0 */
    STATUS_3IO_POS = 0x40,  /* bit 6: active when 0 */
    STATUS_3IO_NEG = 0x80,  /* bit 7: active when 1 */
    STATUS_IDLE    = 0x78,  /* no output active */
    STATUS_PORT    = 0x79,  /* low byte of 0x379 */
};

/* The status register's address and the value written before each burst. */
enum { PORT_STATUS = 0x379, PORT_BURST_MARK = 0x7F };

/* One step of the latch of one output that was seen active: a latch whose
 * flag is set keeps its value; otherwise its count grows by one, and at the
 * second active sample the latch takes the current amplitude and then the
 * flag is set (in that order, so a thread that sees the flag sees the
 * amplitude). */
void LatchTrip(std::atomic<int32_t>& latch, uint32_t flag);

/* One pass of the monitor over a status register value: LatchTrip for every
 * active input, in the order bit 3, 4, 5, 6, 7. */
void LatchStatus(int32_t status);

/* The body of the monitor thread: while RF_RUNNING is set, reads the status
 * register once per pass while RF_TONE is set and latches what it shows;
 * never sleeps. Returns 1 when RF_RUNNING has been cleared. */
int32_t OutputMonitor(void);

/* The passes the monitor has begun since the process started, counted at
 * the start of each pass, before it loads runFlags: when the count has
 * grown by three, the first two of those passes are complete. Only one
 * monitor runs at a time. */
unsigned long OutputMonitorPasses(void);

#endif
