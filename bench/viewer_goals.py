#!/usr/bin/env python3
"""Prints the viewer's goals with the figures of one run of viewer_frames_glbench.

The viewer and the two bare programs draw in the same iterations, so each
ratio compares frames drawn under the same load of the machine.
"""
import json
import math
import sys


def main(path):
    with open(path) as f:
        runs = [b for b in json.load(f)["benchmarks"] if b.get("run_type", "iteration") == "iteration"]

    def find(name, side):
        for b in runs:
            if b["name"].startswith(f"{name}/{side}/"):
                return b
        return {}

    def get(name, side, key):
        return find(name, side).get(key, math.nan)

    sides = (512, 1024, 2048)
    print("== goals (each ratio from frames drawn in the same iterations)")
    for s in sides:
        goal = "<= 0.3" if s == 2048 else "<= 0.5"
        print(f"first full frame {s}: {get('FirstFrame', s, 'viewer_ms'):6.0f} ms = "
              f"{get('FirstFrame', s, 'x_display_list'):.2f} x display-list program ({goal}), "
              f"{get('FirstFrame', s, 'x_buffers'):.2f} x buffer program (<= 1.05 at 2048)")
    for s in sides:
        print(f"first picture {s}: {get('Opening', s, 'real_time'):6.0f} ms after the double click, "
              f"{get('Opening', s, 'beyond_reading_ms'):.0f} ms beyond reading the file (<= 100)")
    for s in sides:
        print(f"full redraw {s}: {get('Redraw', s, 'viewer_ms'):6.0f} ms = "
              f"{get('Redraw', s, 'x_display_list'):.2f} x display-list program (<= 1.0), "
              f"{get('Redraw', s, 'x_buffers'):.2f} x buffer program (<= 1.05)")
    for s in sides:
        print(f"frames/s while turning {s}: {get('Turning', s, 'frames/s'):.0f} (>= 30), "
              f"drawn from {get('Turning', s, 'grid_points'):.0f} grid points")
    for s in sides:
        print(f"full surface back after a turn {s}: {get('Resting', s, 'real_time'):.0f} ms "
              f"(<= 250; a full redraw alone takes {get('Redraw', s, 'viewer_ms'):.0f} ms)")
    for s in sides:
        print(f"longest event-loop stall while a {s} x {s} file opens: "
              f"{get('Opening', s, 'longest_stall_ms'):.0f} ms (<= 100 at 2048)")


if __name__ == "__main__":
    main(sys.argv[1])
