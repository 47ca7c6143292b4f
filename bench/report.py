#!/usr/bin/env python3
"""Prints the benchmark's figures from the files bench/run leaves in its results folder."""
import json
import sys

results, input_bytes, slice_bytes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])


def rows(name):
    with open(f"{results}/{name}") as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip()]


def speeds(name):
    with open(f"{results}/{name}") as f:
        timings = {r["command"]: r for r in json.load(f)["results"]}
    return {name: input_bytes / 1e6 / r["mean"] for name, r in timings.items()}, timings


speed, timings = speeds("throughput.json")
print(f"Throughput (input MB/s; {input_bytes / 1e6:.0f} MB inputs, mean of the runs):")
print(f"  {'command':18} {'to /dev/null':>13} {'| cat':>10} {'over iconv':>11} {'| cat over cat':>15}")
for mode, kind in (("-br", "prose"), ("-p", "prose"), ("-csv", "table")):
    q = f"quillet {mode}"
    print(f"  {q:18} {speed[q]:13.0f} {speed[q + ' | cat']:10.0f} {speed[q] / speed['iconv ' + kind]:10.2f}x "
          f"{speed[q + ' | cat'] / speed['cat ' + kind + ' | cat']:14.2f}x")
for kind in ("prose", "table"):
    for tool in ("iconv", "cat"):
        name = f"{tool} {kind}"
        print(f"  {name:18} {speed[name]:13.0f} {speed[name + ' | cat']:10.0f}")
for mode in ("-br", "-p", "-csv"):
    name = f"python {mode}"
    print(f"  {name:18} {speed[name]:13.0f}")

try:
    wine, _ = speeds("wine.json")
except FileNotFoundError:
    wine = None
if wine:
    print("\nThe Windows program under wine (input MB/s):")
    print(f"  {'mode':6} {'to a file':>10} {'to /dev/null':>13}")
    for mode in ("-br", "-p", "-csv"):
        print(f"  {mode:6} {wine[f'wine {mode} to a file']:10.0f} {wine[f'wine {mode} to /dev/null']:13.0f}")

print("\nPeak resident memory:")
for name, kib in rows("flat.tsv"):
    print(f"  {name:32} {int(kib) / 1024:6.1f} MiB")

print(f"\nInstructions per input byte (callgrind, {slice_bytes / 1e6:.0f} MB slice):")
for mode, count in rows("instructions.tsv"):
    print(f"  quillet {mode:5} {int(count) / slice_bytes:6.2f}")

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
