#!/usr/bin/env python3
"""Prints the benchmark's figures from the files bench/run leaves in its results folder."""
import json
import sys

results, input_bytes, slice_bytes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])


def rows(name):
    with open(f"{results}/{name}") as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip()]


with open(f"{results}/throughput.json") as f:
    timings = {r["command"]: r for r in json.load(f)["results"]}
megabytes = input_bytes / 1e6
speed = {name: megabytes / r["mean"] for name, r in timings.items()}

print("Throughput (input MB/s; mean ± standard deviation of the time):")
for name, r in timings.items():
    print(f"  {name:14} {speed[name]:8.1f} MB/s   {r['mean']:.3f} s ± {r['stddev'] or 0:.3f}")

print("\nRatios (quillet's throughput over the other's, same input):")
for mode, others in (("-br", ("python -br", "iconv prose", "cat prose")),
                     ("-p", ("python -p", "iconv prose", "cat prose")),
                     ("-csv", ("python -csv", "iconv table", "cat table"))):
    q = f"quillet {mode}"
    print(f"  {q:14} " + "   ".join(f"{speed[q] / speed[o]:6.2f}x {o}" for o in others))

try:
    with open(f"{results}/wine.json") as f:
        wine = {r["command"]: r["mean"] for r in json.load(f)["results"]}
except FileNotFoundError:
    wine = None
if wine:
    to_file, to_null = wine["wine -br to a file"], wine["wine -br to /dev/null"]
    print("\nThe Windows program under wine, -br:")
    print(f"  to a file      {megabytes / to_file:8.1f} MB/s   {to_file:.3f} s")
    print(f"  to /dev/null   {megabytes / to_null:8.1f} MB/s   {to_null:.3f} s")
    print(f"  /dev/null over a file: {to_null / to_file:.2f}x the time (at most 2x wanted)")

print("\nPeak resident memory:")
for name, kib in rows("peak.tsv"):
    print(f"  {name:14} {int(kib) / 1024:8.1f} MiB")

print("\nMemory against input size (peak resident memory of quillet):")
for name, kib in rows("flat.tsv"):
    print(f"  {name:30} {int(kib) / 1024:6.1f} MiB")

print(f"\nInstructions per input byte (callgrind, {slice_bytes / 1e6:.0f} MB slice):")
for mode, count in rows("instructions.tsv"):
    print(f"  quillet {mode:5} {int(count) / slice_bytes:6.1f}")
