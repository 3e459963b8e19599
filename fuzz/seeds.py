"""Writes the fuzz targets' first inputs into DIR/<target>/: each example's
data files for the reader, each example as one model input (two bytes of
the constraints file's length, the constraints, the survey), and the
example CSV of seasons for the CSV reader (a byte for the size of the
pieces it is fed in, then the CSV).

Usage: seeds.py TOP DIR
"""
import pathlib
import sys

top, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
for target in ("reader", "model", "csv"):
    (out / target).mkdir(parents=True, exist_ok=True)
for d in sorted((top / "examples").iterdir()):
    constraints, survey = d / "TIDRA_Constraints.dat", d / "TIDRA_Survey.dat"
    if not (constraints.is_file() and survey.is_file()):
        continue
    c, s = constraints.read_bytes(), survey.read_bytes()
    (out / "reader" / f"seed-{d.name}-constraints").write_bytes(c)
    (out / "reader" / f"seed-{d.name}-survey").write_bytes(s)
    (out / "model" / f"seed-{d.name}").write_bytes(len(c).to_bytes(2, "little") + c + s)
seasons = (top / "examples" / "seasons.csv").read_bytes()
for piece in (16, 255):
    (out / "csv" / f"seed-seasons-{piece + 1}").write_bytes(bytes([piece]) + seasons)
