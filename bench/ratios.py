#!/usr/bin/env python3
"""Runs autologon_bench and reports, for each command, the handler's median
time, its floor's median time and their ratio (handler / floor), all from the
same run. Repetitions are interleaved at random, so that a slow moment of a
shared machine falls on handlers and floors alike.

    bench/ratios.py [path/to/autologon_bench] [--repetitions N] [--min-time S]

The default binary is build/release/bench/autologon_bench."""
import argparse
import json
import os
import platform
import subprocess
import sys

COMMANDS = ["Requirements", "Set", "Query", "Clear"]
GOAL = 1.10  # for set, query and clear


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "build", "release", "bench", "autologon_bench")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary", nargs="?", default=default)
    parser.add_argument("--repetitions", type=int, default=30)
    parser.add_argument("--min-time", type=float, default=0.1,
                        help="seconds per repetition of each benchmark")
    args = parser.parse_args()

    command = [args.binary, "--benchmark_format=json",
               f"--benchmark_repetitions={args.repetitions}",
               "--benchmark_enable_random_interleaving=true",
               f"--benchmark_min_time={args.min_time}",
               "--benchmark_report_aggregates_only=true"]
    result = subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True)
    report = json.loads(result.stdout)

    medians = {}
    for entry in report["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            medians[entry["run_name"]] = entry["real_time"]  # in ns

    context = report["context"]
    print(f"machine: {platform.node()}, {context.get('num_cpus')} CPUs at "
          f"{context.get('mhz_per_cpu')} MHz, {platform.platform()}")
    print(f"run: {args.repetitions} interleaved repetitions of {args.min_time} s each; "
          "medians in ns")
    print(f"{'command':<14}{'handler':>10}{'floor':>10}{'ratio':>8}")
    failed = []
    for name in COMMANDS:
        handler = medians[f"BM_{name}"]
        floor = medians[f"BM_{name}Floor"]
        ratio = handler / floor
        mark = ""
        if name != "Requirements" and ratio > GOAL:
            mark = f"  above {GOAL:.2f}"
            failed.append(name)
        print(f"{name:<14}{handler:>10.0f}{floor:>10.0f}{ratio:>8.3f}{mark}")
    if "BM_KeyNameHolder" in medians:
        print(f"one LSA counted string held by the module (clear makes 1, set 2): "
              f"{medians['BM_KeyNameHolder']:.0f} ns")
    # A figure, not a test: the exit status only tells whether the goal held.
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
