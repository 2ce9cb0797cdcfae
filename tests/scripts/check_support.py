"""check_support.py: what the command-line checkers share.

    from check_support import CLOCK, environment, fail

fail(message) prints "FAIL: message" and ends the check with status 1.
environment(scratch, **more) is the tool's environment for a check: this
process's, with the profile in scratch (profile.ini), the simulated bench's
clock at CLOCK, Russian texts in UTF-8 (LANG ru_RU.UTF-8, no LC_ALL), and
more's variables on top (a variable given as None is left out).
"""

import os
import sys

CLOCK = "2026-12-22 10:15:30"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def environment(scratch, **more):
    env = dict(os.environ)
    env["LANG"] = "ru_RU.UTF-8"
    env.pop("LC_ALL", None)
    env["TELVBENCH_PROFILE"] = os.path.join(scratch, "profile.ini")
    env["TELVBENCH_SIM_CLOCK"] = CLOCK
    for name, value in more.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env
