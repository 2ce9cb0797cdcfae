"""sound_units.py: what the tests of the real sound path share: a private
PulseAudio server with a null sink, the units they describe, the profile
that goes with them, and the comparison of records with a reference run.

The units are made to trip within a few bursts of every sweep of stages 1
to 5, at pickups half an amplitude step above a burst, so the only thing
that can move a trip is the sound path itself: its latency may carry a
trip over to the next burst, never further.
"""

import math
import os
import shutil
import subprocess
import time

# The calibration of both tests: a factor of 9400/16384 for the 1 kHz and
# the 50 Hz tones, so a 50 Hz threshold burst would overflow after 18,800
# (a sweep whose 3Uo never trips ends after 13 bursts), and the unit's gain
# of the same factor, so the unit hears the amplitude the program asks for.
CALIBRATION = "9400"
GAIN = 9400 / 16384

OUTPUTS = ["3Io+", "3Io-", "3Uo+", "3Uo-", "3Uo"]
LATCHES = ["trip3IoPos", "trip3IoNeg", "trip3UoPos", "trip3UoNeg", "trip3Uo"]
CHANNELS = ["left", "left", "right", "right", "right"]

# Stage tables (frequency, start, step) of the characteristic sweeps, and
# the threshold sweeps' starts and step, as amplitudes.
CHARACTERISTIC = [(50, 7000, 150),
                  (150, 15000, 100), (251, 3000, 100), (350, 1500, 100), (450, 100, 100),
                  (1000, 50, 50), (2000, 50, 50), (3000, 50, 50), (4000, 50, 50),
                  (7000, 50, 50), (10000, 50, 50)]
THRESHOLD_STEP = int(100 * 1.414213562373)
THRESHOLD_4_START = int(12000 * 1.414213562373)
THRESHOLD_5_START = int(6000 * 1.414213562373)


def pickups():
    """Pickup points per output: at each characteristic frequency, the
    output trips on burst 2, 3, 4 or 5 (by output), half a step above the
    burst before. 3Uo (never one of the four) trips on the fifth burst of
    the selective threshold stage and on the first of the 12-50 V one.

    A sound path can glitch (a playback that runs dry for a moment puts a
    gap into a tone), and a window across the glitch measures a wrong
    frequency. So that this never trips an output early, every table
    frequency is the lowest point of its output's curve for a long way
    around it: the pickup is flat for 1 % either side, and between two
    table frequencies it stays at the higher of the two until 1.5 % before
    the lower one's flat part."""
    points = {o: [] for o in OUTPUTS}
    for k, o in enumerate(OUTPUTS[:4]):
        table = [(freq, start + (k + 1) * step - step // 2) for freq, start, step in CHARACTERISTIC]
        table.sort()
        curve = []
        for i, (freq, pickup) in enumerate(table):
            low, high = freq * 0.99, freq * 1.01
            if i > 0 and table[i - 1][1] < pickup:
                low = table[i - 1][0] * 1.015     # the plateau reaches down to the lower one
            if i + 1 < len(table) and table[i + 1][1] < pickup:
                high = table[i + 1][0] * 0.985
            curve += [(low, pickup), (high, pickup)]
        points[o] = curve
    points["3Uo"] = [(50, THRESHOLD_5_START + 4 * THRESHOLD_STEP - THRESHOLD_STEP // 2)]
    return points


def write_unit(path, swapped=False):
    """The test's unit; swapped: every output on the other channel."""
    with open(path, "w") as f:
        f.write("; the sound path tests' unit%s\n[bench]\ngain = %.10f\n"
                % (", channels swapped" if swapped else "", GAIN))
        for o, channel in zip(OUTPUTS, CHANNELS):
            if swapped:
                channel = "right" if channel == "left" else "left"
            text = ", ".join("%g:%d" % p for p in pickups()[o])
            f.write("[%s]\nchannel = %s\npickup = %s\n" % (o, channel, text))


def profile_lines(device="12"):
    return ["Ue=" + CALIBRATION, "Ue50=" + CALIBRATION, "Uu50=16384", "TelvNum=" + device]


def write_profile(path, device="12"):
    with open(path, "w") as f:
        f.write("[telv]\n" + "\n".join(profile_lines(device)) + "\n")


def step_of(record):
    """The amplitude step of the sweep that made the record."""
    if record["kind"] == 2:
        return THRESHOLD_STEP
    for freq, _, step in CHARACTERISTIC:
        if freq == record["frequency"]:
            return step
    raise ValueError("no stage has frequency %d" % record["frequency"])


# --- How late a latch may be ------------------------------------------------------
#
# The path's latency can carry a trip over to the next burst, never
# further, and only when the output's tone reaches the unit so late that
# the burst is over before the unit has shown it twice. So a latch one
# step above the reference's is the path's doing only
#   1. where the latency measured could bring the end of that output's
#      tone, and the window the unit hears it through, past the end of the
#      burst: latency + (end of the channel's tone + UNIT_WINDOW) / RATE
#      >= BURST_FRAMES / RATE. The right channel of every burst sounds to
#      its end, so its latches may come late at any latency; the left
#      channel of a characteristic burst falls silent at mid-burst, some
#      250 ms before the burst ends, and only a latency of more than 210 ms,
#      close to the bound of latency_bound_ms, carries one of its trips
#      over;
#   2. and rarely: the soak of the sound path (scripts/soak-sound-path.sh,
#      20 runs of stages 1 to 5 of telvbench.exe on the virtual unit) put
#      920 of 920 report cells on their predicted burst. With none late in
#      920, the rate of a late one is below 3 in 920 (0.33 %) at 95 %
#      confidence, so a check may hold up to LATE_SHARE of its tripped
#      latches late, rounded up (one in a check of up to 50 latches, two up
#      to 100): at the rate the soak bounds, two late in one check happen
#      less than once in fifty runs, while a sound path or a listener one
#      burst late moves every latch and fails.
RATE = 44100
BURST_FRAMES = 22050          # one burst's image: 0.5 s
UNIT_WINDOW = 1764            # what the unit hears at once (platform/sim/unit_model.h)
LATE_SHARE = 0.02
# The frames each channel's tone lasts in a characteristic burst (half of
# the sweep's BurstLength), by frequency: the left one from frame 0, the
# right one from mid-burst, frame 11025. 11025 from 1 kHz up.
CHARACTERISTIC_RUN = {50: 10584, 150: 10878, 251: 10893, 350: 10962, 450: 10976}
MID_BURST = 11025
# A threshold burst: the right channel from frame 441 to the image's end,
# the left one (the selective stage only) the whole image.
THRESHOLD_RIGHT_START = 441


def tone_of(kind, frequency, channel):
    """(first frame, end frame) of the tone that channel carries in one
    burst of the record's sweep."""
    if kind == 2:
        return (THRESHOLD_RIGHT_START if channel == "right" else 0), BURST_FRAMES
    run = CHARACTERISTIC_RUN.get(frequency, MID_BURST)
    return (0, run) if channel == "left" else (MID_BURST, MID_BURST + run)


def latency_bound_ms(rows):
    """The latency the path must stay below, for the rows (kind, frequency)
    of a run: one burst of the stage measured, the shortest tone a channel
    carries in one burst (240 ms at 50 Hz in stage 1, 490 ms in stages 4
    and 5). A latency beyond it would put the whole of a tone after the
    moment meant for it."""
    lengths = []
    for kind, frequency in rows:
        for channel in ("left", "right"):
            first, end = tone_of(kind, frequency, channel)
            lengths.append(end - first)
    return 1000.0 * min(lengths) / RATE


def channel_of(output, swapped):
    channel = CHANNELS[OUTPUTS.index(output)]
    if swapped:
        channel = "right" if channel == "left" else "left"
    return channel


class Tally:
    """Latches (or report cells) heard against the reference's: equal, one
    step late where latency explains it, and the problems (off, late where
    it cannot, too many late)."""

    def __init__(self, latency_ms, swapped):
        self.latency_ms = latency_ms   # the largest latency the run measured
        self.swapped = swapped
        self.problems = []
        self.equal = self.late = self.compared = self.tripped = 0

    def judge(self, where, kind, frequency, output, heard, predicted, step, same, one_late):
        """One latch: same(heard, predicted) and one_late(heard, predicted)
        tell equal and one step above; predicted is falsy when the output
        never tripped."""
        self.compared += 1
        if predicted:
            self.tripped += 1
        if same(heard, predicted):
            self.equal += 1
            return
        if not (predicted and one_late(heard, predicted)):
            self.problems.append("%s: %s heard, %s predicted (step %s)" % (where, heard, predicted, step))
            return
        channel = channel_of(output, self.swapped)
        _, end = tone_of(kind, frequency, channel)
        reach_ms = self.latency_ms + 1000.0 * (end + UNIT_WINDOW - BURST_FRAMES) / RATE
        if reach_ms < 0:
            self.problems.append(
                "%s: %s heard, one burst after the %s predicted; the %s channel's tone ends %.0f ms before "
                "its burst does, which a latency of %.1f ms cannot carry over"
                % (where, heard, predicted, channel, 1000.0 * (BURST_FRAMES - end) / RATE, self.latency_ms))
            return
        self.late += 1

    def finish(self):
        allowed = math.ceil(LATE_SHARE * self.tripped)
        if self.late > allowed:
            self.problems.append("%d of %d tripped latches one burst late, more than the %d (%g %%) the "
                                 "path's latency explains" % (self.late, self.tripped, allowed, 100 * LATE_SHARE))
        return self


def compare_records(heard, reference, latency_ms, swapped=False):
    """Records heard through the sound path against the reference run's:
    the same rows, and each latch equal to the reference's or, where the
    path's latency (the largest the run measured, ms) explains it, one
    step above it (a trip carried over to the next burst), for no more
    than LATE_SHARE of the latches that trip. swapped: the unit's outputs
    sit on the other channels. Returns a finished Tally."""
    tally = Tally(latency_ms, swapped)
    if [(r["kind"], r["frequency"]) for r in heard] != [(r["kind"], r["frequency"]) for r in reference]:
        tally.problems.append("rows %s, expected %s" % ([(r["kind"], r["frequency"]) for r in heard],
                                                        [(r["kind"], r["frequency"]) for r in reference]))
        return tally
    for h, r in zip(heard, reference):
        step = step_of(r)
        for output, latch in zip(OUTPUTS, LATCHES):
            tally.judge("%s at %d Hz (kind %d)" % (latch, r["frequency"], r["kind"]), r["kind"], r["frequency"],
                        output, h[latch], r[latch], step, lambda a, b: a == b,
                        lambda a, b, step=step: a == b + step)
    return tally.finish()


class PulseServer:
    """A PulseAudio server of the test's own: its runtime folder, socket
    and configuration under folder, a null sink "bench" whose monitor is
    the default source. Stopped by its process id."""

    def __init__(self, folder):
        self.folder = os.path.abspath(folder)
        self.process = None

    def environment(self, env):
        env = dict(env)
        env["PULSE_RUNTIME_PATH"] = self.folder
        env["XDG_RUNTIME_DIR"] = self.folder
        env["XDG_CONFIG_HOME"] = os.path.join(self.folder, "config")
        env["PULSE_SERVER"] = "unix:" + os.path.join(self.folder, "native")
        env.pop("PULSE_SINK", None)
        env.pop("PULSE_SOURCE", None)
        return env

    def start(self):
        for tool in ("pulseaudio", "pactl", "pacat", "parec"):
            if not shutil.which(tool):
                raise RuntimeError("%s is needed (scripts/setup-debian.sh installs it)" % tool)
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(os.path.join(self.folder, "config"))
        env = self.environment(os.environ)
        log = open(os.path.join(self.folder, "pulseaudio.log"), "w")
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--load=module-null-sink sink_name=bench",
             "--load=module-native-protocol-unix auth-anonymous=1 socket=%s"
             % os.path.join(self.folder, "native")],
            env=env, stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if subprocess.run(["pactl", "info"], env=env, capture_output=True, timeout=10).returncode == 0:
                for args in (["set-default-sink", "bench"], ["set-default-source", "bench.monitor"]):
                    subprocess.run(["pactl"] + args, env=env, check=True, timeout=10)
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        raise RuntimeError("PulseAudio did not start (see %s/pulseaudio.log)" % self.folder)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None
