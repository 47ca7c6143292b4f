#!/usr/bin/env python3
"""Prints the benchmark's figures from the files bench/run leaves in its results folder."""
import json
import sys

results, input_bytes, slice_bytes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
MODES = (("-br", "prose"), ("-p", "prose"), ("-csv", "table"))


def rows(name):
    with open(f"{results}/{name}") as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip()]


def speeds(name):
    with open(f"{results}/{name}") as f:
        timings = {r["command"]: r for r in json.load(f)["results"]}
    return {name: input_bytes / 1e6 / r["mean"] for name, r in timings.items()}, timings


def best(timings, name):
    """Input MB/s of the fastest run: what the system gives when nothing else is in the way."""
    return input_bytes / 1e6 / min(timings[name]["times"])


speed, timings = speeds("throughput.json")
print(f"Throughput (input MB/s; {input_bytes / 1e6:.0f} MB inputs, mean of the runs):")
print(f"  {'command':18} {'to /dev/null':>13} {'| cat':>10} {'to a file':>10} {'over iconv':>11} "
      f"{'| cat over cat':>15}")
for mode, kind in MODES:
    q = f"quillet {mode}"
    print(f"  {q:18} {speed[q]:13.0f} {speed[q + ' | cat']:10.0f} {speed[q + ' to a file']:10.0f} "
          f"{speed[q] / speed['iconv ' + kind]:10.2f}x {speed[q + ' | cat'] / speed['cat ' + kind + ' | cat']:14.2f}x")
for kind in ("prose", "table"):
    for tool in ("iconv", "cat"):
        name = f"{tool} {kind}"
        print(f"  {name:18} {speed[name]:13.0f} {speed[name + ' | cat']:10.0f} {speed[name + ' to a file']:10.0f}")
for mode in ("-br", "-p", "-csv"):
    name = f"python {mode}"
    print(f"  {name:18} {speed[name]:13.0f}")

print("\nTo a file over to /dev/null (best run of each; a new file each run):")
for mode, _ in MODES:
    q = f"quillet {mode}"
    print(f"  {q:18} {best(timings, q + ' to a file') / best(timings, q):6.2f}x")
for kind in ("prose", "table"):
    for tool in ("iconv", "cat"):
        name = f"{tool} {kind}"
        print(f"  {name:18} {best(timings, name + ' to a file') / best(timings, name):6.2f}x")

print("\nDense markup (two words in five hold & < > \" '), to /dev/null, input MB/s:")
print(f"  {'mode':6} {'dense':>8} {'plain':>8} {'time per byte, dense over plain':>33}")
for mode, kind in MODES:
    q = f"quillet {mode}"
    print(f"  {mode:6} {speed[q + ' dense']:8.0f} {speed[q]:8.0f} {speed[q] / speed[q + ' dense']:32.2f}x")

try:
    wine, wine_timings = speeds("wine.json")
except FileNotFoundError:
    wine = None
if wine:
    print("\nThe Windows program under wine (input MB/s, mean; ratios of the best runs):")
    print(f"  {'mode':6} {'to a file':>10} {'to /dev/null':>13} {'file over null':>15} {'dense':>8} "
          f"{'dense over plain':>17}")
    for mode, _ in MODES:
        file_name, null_name, dense_name = f"wine {mode} to a file", f"wine {mode} to /dev/null", f"wine {mode} dense"
        print(f"  {mode:6} {wine[file_name]:10.0f} {wine[null_name]:13.0f} "
              f"{best(wine_timings, file_name) / best(wine_timings, null_name):14.2f}x {wine[dense_name]:8.0f} "
              f"{best(wine_timings, null_name) / best(wine_timings, dense_name):16.2f}x")

print("\nPeak resident memory:")
for name, kib in rows("flat.tsv"):
    print(f"  {name:36} {int(kib) / 1024:6.1f} MiB")

print(f"\nInstructions per input byte (callgrind, {slice_bytes / 1e6:.0f} MB slices):")
counts = {name: int(count) / slice_bytes for name, count in rows("instructions.tsv")}
print(f"  {'mode':6} {'plain':>7} {'dense':>7} {'dense over plain':>17}")
for mode, _ in MODES:
    print(f"  {mode:6} {counts[mode]:7.2f} {counts[mode + ' dense']:7.2f} "
          f"{counts[mode + ' dense'] / counts[mode]:16.2f}x")

sheet, _ = speeds("sheet.json")
sheet_instructions = dict(rows("sheet-instructions.tsv"))
print("\nThe -sheet modes on the table (and the table with tabs, with semicolons), to /dev/null:")
print(f"  {'command':24} {'MB/s':>6} {'instructions/byte':>18} {'over -csv':>10}")
for mode in ("-csv", "-sheet", "-sheet:tab", "-sheet:semicolon"):
    per_byte = int(sheet_instructions[mode]) / slice_bytes
    over = int(sheet_instructions[mode]) / int(sheet_instructions["-csv"])
    print(f"  {'quillet ' + mode:24} {sheet['quillet ' + mode]:6.0f} {per_byte:18.2f} {over:9.2f}x")
for name, kib in rows("sheet-flat.tsv"):
    print(f"  peak: {name:44} {int(kib) / 1024:6.1f} MiB")

blank, _ = speeds("blank.json")
blank_instructions = {name: int(count) for name, count in rows("blank-instructions.tsv")}
print("\n-p:blank beside -p, on the prose and on the same words wrapped at 72 characters, to /dev/null:")
print(f"  {'command':26} {'MB/s':>6} {'instructions/byte':>18} {'over -p':>8}")
for kind in ("prose", "wrapped"):
    for mode in ("-p", "-p:blank"):
        count = blank_instructions[f"{mode} {kind}"]
        print(f"  {'quillet ' + mode + ' ' + kind:26} {blank[f'quillet {mode} {kind}']:6.0f} "
              f"{count / slice_bytes:18.2f} {count / blank_instructions['-p ' + kind]:7.2f}x")
for name, kib in rows("blank-flat.tsv"):
    print(f"  peak: {name:44} {int(kib) / 1024:6.1f} MiB")
