#!/usr/bin/env python3
"""A toy management strategy evaluation that calls the procedure every
simulated year through one `tidra-batch --serve` co-process.

The operating model is deliberately simple: each stock grows logistically,
is surveyed with lognormal error and is fished at the limits the procedure
sets. It stands in for a real operating model; what it shows is the
conversation with the co-process: one process for the whole simulation,
one CSV record written and one answer line read per simulated year.

usage: driver.py TIDRA_BATCH CONSTRAINTS_FILE [YEARS] [SIMULATIONS]
Python standard library only.
"""
import csv
import io
import math
import random
import subprocess
import sys

SURVEY = ["current_y", "Bobs_s", "Bobs_a", "NRecobs_a", "NRecobs_s", "C_a0", "t",
          "TAC_s_lastyear", "TAC_a_lastyear", "C_a1", "r_sur", "r_com"]


class ProcedureError(Exception):
    """The co-process ended, or could not answer a record: one message."""


class Procedure:
    """The management procedure behind one co-process."""

    def __init__(self, batch, constraints):
        try:
            self.proc = subprocess.Popen([batch, "--serve", constraints], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, text=True, bufsize=1)
        except OSError as e:
            raise ProcedureError(f"cannot start {batch}: {e.strerror}") from None
        self._send(",".join(["sim", "year"] + SURVEY))
        self.columns = next(csv.reader([self._receive()]))

    def limits(self, sim, year, survey):
        """The season's limits for one survey record; raises on an error row."""
        values = [str(sim), str(year)] + [repr(float(survey[name])) for name in SURVEY]
        self._send(",".join(values))
        row = dict(zip(self.columns, next(csv.reader([self._receive()]))))
        if row["error"]:
            raise ProcedureError(f"simulation {sim}, year {year}: {row['error']}")
        return {k: float(v) for k, v in row.items() if k not in ("sim", "year", "error")}

    def close(self):
        """Ends the conversation; raises when the co-process did not end well."""
        status = self._end()
        if status != 0:
            raise ProcedureError(f"tidra-batch ended with status {status}")

    def abandon(self):
        """Ends the conversation after a failure on this side, quietly."""
        self._end()

    def _send(self, line):
        try:
            self.proc.stdin.write(line + "\n")
            self.proc.stdin.flush()
        except OSError:  # BrokenPipeError: the co-process has ended
            raise self._ended() from None

    def _receive(self):
        line = self.proc.stdout.readline()
        if not line:
            raise self._ended()
        return line

    def _ended(self):
        # Its own message is already on the error stream.
        status = self._end()
        return ProcedureError(f"tidra-batch ended (status {status}) before it answered; "
                              "its message is above")

    def _end(self):
        try:
            self.proc.stdin.close()
        except OSError:  # the unwritten rest of a line to a co-process that has ended
            pass
        return self.proc.wait()


def simulate(procedure, sim, years, rng, out):
    # True biomasses, growth rates and carrying capacities of the two stocks.
    b_s, b_a = 1500.0, 2100.0
    r_s, k_s, r_a, k_a = 0.4, 4000.0, 0.8, 5000.0
    tac_s, tac_a = 280.0, 400.0
    for year in range(26, 26 + years):
        survey = {
            "current_y": year,
            "Bobs_s": b_s * math.exp(rng.gauss(0, 0.2)),
            "Bobs_a": b_a * math.exp(rng.gauss(0, 0.25)),
            "NRecobs_a": 0.15 * b_a * math.exp(rng.gauss(0, 0.3)),
            "NRecobs_s": 0.012 * b_s * math.exp(rng.gauss(0, 0.3)),
            "C_a0": 15.0, "t": 1.5,
            "TAC_s_lastyear": tac_s, "TAC_a_lastyear": tac_a,
            "C_a1": 5.0, "r_sur": 0.12, "r_com": 0.18,
        }
        limits = procedure.limits(sim, year, survey)
        tac_s, tac_a = limits["TAC_s"], limits["TAC2_a"]
        catch_s = min(tac_s, 0.8 * b_s)
        catch_a = min(limits["TAC3_a"], 0.8 * b_a)
        b_s = max(1.0, b_s + r_s * b_s * (1 - b_s / k_s) - catch_s)
        b_a = max(1.0, b_a + r_a * b_a * (1 - b_a / k_a) - catch_a)
        out.writerow([sim, year, f"{b_s:.1f}", f"{b_a:.1f}", f"{tac_s:.6g}", f"{limits['TAC3_a']:.6g}",
                      f"{limits['TAB3']:.6g}"])


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    batch, constraints = argv[1], argv[2]
    try:
        years = int(argv[3]) if len(argv) > 3 else 10
        sims = int(argv[4]) if len(argv) > 4 else 3
    except ValueError as e:
        sys.exit(f"driver.py: YEARS and SIMULATIONS are whole numbers ({e})")
    rng = random.Random(2026)
    try:
        procedure = Procedure(batch, constraints)
        try:
            out = csv.writer(sys.stdout, lineterminator="\n")
            out.writerow(["sim", "year", "B_sardine", "B_anchovy", "TAC_s", "TAC3_a", "TAB3"])
            for sim in range(1, sims + 1):
                simulate(procedure, sim, years, rng, out)
        except BaseException:
            procedure.abandon()
            raise
        procedure.close()
    except ProcedureError as e:
        sys.exit(f"driver.py: {e}")


if __name__ == "__main__":
    main(sys.argv)
