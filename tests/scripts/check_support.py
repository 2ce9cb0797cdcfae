"""check_support.py: what the command-line checkers share.

    from check_support import CLOCK, environment, fail, par, profile_environment, write

fail(message) prints "FAIL: message" and ends the check with status 1.
environment(scratch, base=None, **more) is the tool's environment for a
check: base's (this process's when None), with the profile in scratch
(profile.ini), the simulated bench's clock at CLOCK, Russian texts in UTF-8
(LANG ru_RU.UTF-8, no LC_ALL), and more's variables on top (a variable
given as None is left out). profile_environment(scratch, **more) is this
process's environment with only the profile in scratch and more on top.
write(path, data) writes bytes; par(channels, n, step, scale) is a bench
.PAR header of 250 bytes.
"""

import os
import struct
import sys

CLOCK = "2026-12-22 10:15:30"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def _on_top(env, more):
    for name, value in more.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def environment(scratch, base=None, **more):
    env = dict(os.environ if base is None else base)
    env["LANG"] = "ru_RU.UTF-8"
    env.pop("LC_ALL", None)
    env["TELVBENCH_PROFILE"] = os.path.join(scratch, "profile.ini")
    env["TELVBENCH_SIM_CLOCK"] = CLOCK
    return _on_top(env, more)


def profile_environment(scratch, **more):
    return _on_top(dict(os.environ, TELVBENCH_PROFILE=os.path.join(scratch, "profile.ini")), more)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def par(channels, n, step, scale):
    b = bytearray(250)
    b[0:16] = b"2571090,1618190\0"
    struct.pack_into("<HiIf", b, 48, channels, n, 0, step)
    struct.pack_into("<d", b, 130, scale)
    return bytes(b)
