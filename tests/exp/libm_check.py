#!/usr/bin/env python3
"""The limits take no function of the C library's mathematics.

Lists the undefined symbols of every object in the library archive (nm -u)
and refuses any of the C library's rounded functions (exp, log, pow, sqrt,
the trigonometric ones, ..., in double, float and long double): the rules,
the library, the inputs and outputs and the kit take only +, -, *, /,
comparisons and kit::exp, whose results are the same on every machine. The
kit's minimizer and its Hessian step (minimizer.cpp, linalg.cpp) may take
sqrt, which IEEE arithmetic rounds correctly everywhere; the limits do not
pass through them.

The check first runs on PROBE, an object that takes std::exp: finding
nothing there means that it reads nm's output wrongly, and it fails.

usage: libm_check.py NM ARCHIVE PROBE
"""
import re
import subprocess
import sys

BASE = ["exp", "exp2", "exp10", "expm1", "log", "log2", "log10", "log1p", "logb", "pow", "pow10", "sqrt",
        "cbrt", "hypot", "sin", "cos", "tan", "sincos", "asin", "acos", "atan", "atan2", "sinh", "cosh",
        "tanh", "asinh", "acosh", "atanh", "erf", "erfc", "tgamma", "lgamma", "lgamma_r", "gamma", "j0",
        "j1", "jn", "y0", "y1", "yn", "fma", "fmod", "remainder", "remquo", "drem", "scalb", "significand"]
REFUSED = {n + s for n in BASE for s in ("", "f", "l")}
ALLOWED = {"minimizer.cpp.o": {"sqrt"}, "linalg.cpp.o": {"sqrt"}}


def refused_calls(path):
    """(member, symbol) for each refused undefined symbol of an object or archive."""
    out = subprocess.run([NM, "-u", "-A", path], capture_output=True, text=True, check=True).stdout
    found = []
    for line in out.splitlines():
        m = re.match(r"^(.*?):\s+U\s+(\S+)$", line.strip())
        if not m:
            continue
        where, symbol = m.groups()
        member = where.rsplit(":", 1)[-1].rsplit("/", 1)[-1]
        name = re.sub(r"^__|_finite$", "", symbol.split("@")[0])
        if name in REFUSED and name not in ALLOWED.get(member, set()):
            found.append((member, symbol))
    return found


NM, ARCHIVE, PROBE = sys.argv[1:4]
if not any(symbol.split("@")[0] == "exp" for _, symbol in refused_calls(PROBE)):
    sys.exit("libm_check: found no call of exp in %s, which makes one: the check reads nm wrongly" % PROBE)
calls = refused_calls(ARCHIVE)
for member, symbol in calls:
    print("%s takes %s from the C library" % (member, symbol))
if calls:
    sys.exit("libm_check: the limits must take only +, -, *, /, comparisons and kit::exp")
members = subprocess.run([NM, "-A", ARCHIVE], capture_output=True, text=True, check=True).stdout
for needed in ("exp.cpp.o", "procedure.cpp.o", "report_pass.cpp.o"):
    if needed not in members:
        sys.exit("libm_check: %s is not in %s: the check looked at the wrong archive" % (needed, ARCHIVE))
print("no call of the C library's mathematics in the limits' objects")
