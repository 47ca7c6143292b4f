#!/usr/bin/env python3
"""Times commands with hyperfine in alternation: ROUNDS rounds of one run of each,
the order reversed every other round, after one round that only warms them up
(its runs are not kept).

    python3 bench/alternate.py ROUNDS [hyperfine options] --export-json FILE -n NAME CMD ...

On a shared machine the load comes and goes over seconds, and hyperfine's own
order (every run of the first command, then every run of the next) hands one
command the quiet minutes and the next the busy ones: ratios of two commands moved
by a tenth from one run of the benchmark to the next. Alternated, both meet the
same load, and the ratios of their means and of their best runs tell the programs
apart rather than the moments. FILE gets hyperfine's JSON, each command's runs
gathered from every round; hyperfine's own output goes to standard output.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile


def split_arguments(arguments):
    """The --prepare option for hyperfine, the JSON file, and the commands as
    (name, command) pairs, in their order."""
    options, commands, export = [], [], None
    at = 0
    while at < len(arguments):
        word = arguments[at]
        if word == "--export-json":
            export = arguments[at + 1]
            at += 2
        elif word == "-n":
            commands.append((arguments[at + 1], arguments[at + 2]))
            at += 3
        elif word == "--prepare":
            options += [word, arguments[at + 1]]
            at += 2
        else:
            sys.exit(f"alternate.py: {word}: only --prepare, --export-json and -n NAME CMD are taken")
    if export is None or not commands:
        sys.exit("alternate.py: give --export-json FILE and at least one -n NAME CMD")
    return options, commands, export


def one_round(options, commands):
    handle, path = tempfile.mkstemp(suffix=".json")
    os.close(handle)
    try:
        arguments = ["hyperfine", "--style", "basic", "--runs", "1"] + options + ["--export-json", path]
        for name, command in commands:
            arguments += ["-n", name, command]
        sys.stdout.flush()
        subprocess.run(arguments, check=True)
        with open(path) as f:
            return json.load(f)["results"]
    finally:
        os.unlink(path)


def gathered(name, command_runs):
    times = [t for r in command_runs for t in r["times"]]
    return {
        "command": name,
        "mean": statistics.mean(times),
        "stddev": statistics.stdev(times) if len(times) > 1 else None,
        "median": statistics.median(times),
        "user": statistics.mean(r["user"] for r in command_runs),
        "system": statistics.mean(r["system"] for r in command_runs),
        "min": min(times),
        "max": max(times),
        "times": times,
        "exit_codes": [c for r in command_runs for c in r["exit_codes"]],
    }


def main():
    rounds = int(sys.argv[1])
    options, commands, export = split_arguments(sys.argv[2:])
    one_round(options, commands)
    runs = {name: [] for name, _ in commands}
    for each in range(rounds):
        order = commands if each % 2 == 0 else commands[::-1]
        for result in one_round(options, order):
            runs[result["command"]].append(result)
    with open(export, "w") as f:
        json.dump({"results": [gathered(name, runs[name]) for name, _ in commands]}, f, indent=1)


if __name__ == "__main__":
    main()
