"""sound_units.py: what the tests of the real sound path share: a private
PulseAudio server with a null sink, the units they describe, the profile
that goes with them, and the comparison of records with a reference run.

The units are made to trip within a few bursts of every sweep of stages 1
to 5, at pickups half an amplitude step above a burst, so the only thing
that can move a trip is the sound path itself: its latency may carry a
trip over to the next burst, never further.
"""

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


def compare_records(heard, reference):
    """Problems with records heard through the sound path against the
    reference run's: the same rows, and each latch equal to the
    reference's or one step above it (a trip carried over to the next
    burst). Returns (problems, latches equal, latches compared)."""
    problems = []
    equal = compared = 0
    if [(r["kind"], r["frequency"]) for r in heard] != [(r["kind"], r["frequency"]) for r in reference]:
        return ["rows %s, expected %s" % ([(r["kind"], r["frequency"]) for r in heard],
                                          [(r["kind"], r["frequency"]) for r in reference])], 0, 0
    for h, r in zip(heard, reference):
        step = step_of(r)
        for latch in LATCHES:
            compared += 1
            if h[latch] == r[latch]:
                equal += 1
            elif not (r[latch] and h[latch] == r[latch] + step):
                problems.append("%s at %d Hz (kind %d): %d heard, %d predicted (step %d)" % (
                    latch, r["frequency"], r["kind"], h[latch], r[latch], step))
    return problems, equal, compared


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
