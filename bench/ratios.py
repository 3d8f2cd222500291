#!/usr/bin/env python3
"""Prints Google Benchmark results as ratios to their baselines.

A benchmark labelled "vs:NAME" (or "vs:NAME,NAME2") is compared with the
benchmark NAME (and NAME2) of the same program (a plain copy or read of the same bytes, run in the same run).
Benchmarks that count bytes also show their throughput in MB/s. Where the
program ran repetitions (interleaved at random, so that a slow spell of the
disk falls on all benchmarks alike), each figure is the median of them.
"""
import json
import sys


def main(paths):
    for path in paths:
        with open(path) as f:
            benchmarks = json.load(f)["benchmarks"]
        medians = [dict(b, name=b["run_name"]) for b in benchmarks if b.get("aggregate_name") == "median"]
        # In the order the program declares them, however they were interleaved.
        medians.sort(key=lambda b: (b.get("family_index", 0), b.get("per_family_instance_index", 0)))
        runs = medians or [b for b in benchmarks if b.get("run_type", "iteration") == "iteration"]
        by_name = {b["name"]: b for b in runs}

        def find(name):
            for candidate in (name, name + "/real_time"):
                if candidate in by_name:
                    return by_name[candidate]
            matches = [b for n, b in by_name.items() if n.startswith(name)]
            return matches[0] if len(matches) == 1 else None

        print(f"== {path}")
        for b in runs:
            line = f"{b['name']:<55} {b['real_time']:10.1f} {b['time_unit']}"
            if "bytes_per_second" in b:
                line += f"  {b['bytes_per_second'] / 1e6:8.0f} MB/s"
            label = b.get("label", "")
            if label.startswith("vs:"):
                for wanted in label[3:].split(","):
                    base = find(wanted)
                    if base is None:
                        line += f"  (baseline {wanted} not found)"
                    else:
                        line += f"  = {b['real_time'] / base['real_time']:.2f} x {base['name']}"
            print(line)


if __name__ == "__main__":
    main(sys.argv[1:])
