"""The Python module against the C++ readers and writers on the same files
(bench/python_vs_cpp.sh runs it): rastelo.read, write_stp and write_text of
a 1024 x 1024 image of every kind and of a PT3 file of 100 million records,
each as a ratio to the C++ call; the peak memory of reading against the
record; and 200 mixed files read and written as text tables by two threads
against one, beside rastelo-convert doing the same with -j 2 against -j 1.
Goals: reading and writing within 1.1x the C++ calls, reading within the
record + 16 MB, two threads within 0.6x one.

The machine may be shared, so the two sides of every ratio take turns in
ROUNDS rounds, each side the best of its repeats in a round; a ratio is
the median of the rounds' ratios, and the spread (lowest-highest) of those
says how noisy the machine was. Both sides run the same steps in a fresh
process of their own for every file and round (io_times, and the module in
an interpreter of its own): one untimed read, then the timed ones, each image
freed after the read that replaces it, so that they read into a heap in the
same state. Every write makes a new file: the file of
the write before is removed beforehand, outside the time, on both sides
(replacing a file also frees the old one's blocks, which is the file
system's work, not the writer's, and on a file system that discards freed
blocks it waits for the device).

    python3 bench/python_vs_cpp.py GEN IO_TIMES CONVERT FOLDER
"""

import concurrent.futures
import os
import random
import shutil
import statistics
import subprocess
import sys
import time
import warnings
from pathlib import Path

import rastelo

gen, io_times, convert, folder = sys.argv[1], sys.argv[2], sys.argv[3], Path(sys.argv[4])
ROUNDS = int(os.environ.get("ROUNDS", "7"))
KINDS = ["afm", "scala-count", "scala-topo", "scan", "pt3", "stp"]


def best(work, repeats, prepare=lambda: None):
    """The best time of `work` over `repeats` runs, each after an untimed
    `prepare`."""
    times = []
    for _ in range(repeats):
        prepare()
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def removing(path):
    return lambda: path.unlink(missing_ok=True)


def ratio(times, baselines):
    """The median of the rounds' ratios, and their lowest and highest."""
    ratios = sorted(t / b for t, b in zip(times, baselines))
    return statistics.median(ratios), ratios[0], ratios[-1]


def generate(kind, stem, size, records=None, seed=1):
    command = [gen, kind, str(stem), "--size", size, "--seed", str(seed)]
    if records:
        command += ["--records", str(records)]
    return Path(subprocess.run(command, check=True, capture_output=True, text=True).stdout.strip())


def cpp_times(path, repeats, write_repeats):
    out = subprocess.run([io_times, str(path), str(folder), str(repeats), str(write_repeats)],
                         check=True, capture_output=True).stdout.decode()
    return {name: float(seconds) for name, seconds in (line.split() for line in out.splitlines())}


# The module's side of io_times: the same steps in a fresh interpreter of
# its own, so that both sides read into a heap in the same state (a process
# that has read large files before reads into memory already mapped, which
# a fresh one must map and clear; that, not the reader, made the module look
# a third faster than C++ on the small files).
PY_TIMES = """
import sys, time, warnings
from pathlib import Path
import rastelo
warnings.simplefilter("ignore")
path, folder, repeats, write_repeats = sys.argv[1], Path(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
def best(work, repeats, prepare=lambda: None):
    times = []
    for _ in range(repeats):
        prepare()
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)
image = None
def read():
    global image
    image = rastelo.read(path)
read()  # not timed, as io_times's first read
print("read", best(read, repeats))
if not path.endswith(".stp"):
    stp, txt = folder / "py.stp", folder / "py.txt"
    print("stp", best(lambda: rastelo.write_stp(stp, image), write_repeats,
                      lambda: stp.unlink(missing_ok=True)))
    print("txt", best(lambda: rastelo.write_text(txt, image), write_repeats,
                      lambda: txt.unlink(missing_ok=True)))
"""


def py_times(path, repeats, write_repeats):
    out = subprocess.run([sys.executable, "-c", PY_TIMES, str(path), str(folder), str(repeats),
                          str(write_repeats)], check=True, capture_output=True, text=True).stdout
    return {name: float(seconds) for name, seconds in (line.split() for line in out.splitlines())}


def peak_of_reading(path):
    script = (
        "import sys, rastelo\n"
        "def status(key):\n"
        "    with open('/proc/self/status') as f:\n"
        "        return next(int(l.split()[1]) * 1024 for l in f if l.startswith(key))\n"
        "with open('/proc/self/clear_refs', 'w') as f:\n"
        "    f.write('5')  # the peak starts again from here\n"
        "before = status('VmRSS')\n"
        "image = rastelo.read(sys.argv[1])\n"
        "print(image.data.nbytes, status('VmHWM') - before)\n"
    )
    out = subprocess.run([sys.executable, "-c", script, str(path)], check=True, capture_output=True,
                         text=True).stdout
    record, peak = map(int, out.split())
    return record, peak


warnings.simplefilter("ignore")
files = [(kind, generate(kind, folder / f"big-{kind}b", "1024x1024")) for kind in KINDS]
files.append(("pt3, 100 M records", generate("pt3", folder / "huge", "512x512", 100_000_000)))

print(f"{'file':<22} {'C++ read':>9} {'read':>6} {'C++ STP':>9} {'STP':>6} {'C++ txt':>9} {'txt':>6}"
      f" {'peak - record':>14}")
spreads = []
for kind, path in files:
    # Reading the large PT3 file takes a fifth of a second; its image is small.
    repeats, write_repeats = (1, 10) if "100 M" in kind else (10, 10)
    cpp, py = {}, {}
    for _ in range(ROUNDS):
        for name, seconds in cpp_times(path, repeats, write_repeats).items():
            cpp.setdefault(name, []).append(seconds)
        for name, seconds in py_times(path, repeats, write_repeats).items():
            py.setdefault(name, []).append(seconds)
    row = f"{kind:<22}"
    for name in ("read", "stp", "txt"):
        if name in py:
            middle, low, high = ratio(py[name], cpp[name])
            spreads.append(high - low)
            row += f" {statistics.median(cpp[name]) * 1e3:7.1f}ms {middle:5.2f}x"
        else:
            row += f" {'-':>9} {'-':>6}"
    record, peak = peak_of_reading(path)
    row += f" {(peak - record) / 2**20:+10.1f} MB"
    print(row, flush=True)
print(f"(read, STP, txt: the module's time as a ratio to the C++ call's, median of {ROUNDS} rounds;")
print(f" the rounds' ratios spread by {statistics.median(spreads):.2f} in the median, "
      f"{max(spreads):.2f} at most; peak - record: the growth")
print(" of the reading process beyond the image's samples)")

# 200 mixed files, read and written as text tables, by one and by two threads
# of the module, and by rastelo-convert with one and two jobs.
random.seed(1)
mixed = [generate(random.choice(KINDS), folder / f"mix{i:03d}b", "256x256", 300_000, seed=i + 1)
         for i in range(200)]
out = folder / "out"


def emptied():
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir()


def work(index):
    image = rastelo.read(mixed[index])
    rastelo.write_text(out / f"{index}.txt", image)


def module(threads):
    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        list(pool.map(work, range(len(mixed))))


def command(jobs):
    subprocess.run([convert, "--txt", "-j", str(jobs), "-o", str(out), *map(str, mixed)],
                   check=True, capture_output=True)


times = {key: [] for key in ("py1", "py2", "cpp1", "cpp2")}
for _ in range(ROUNDS):
    times["py1"].append(best(lambda: module(1), 1, emptied))
    times["py2"].append(best(lambda: module(2), 1, emptied))
    times["cpp1"].append(best(lambda: command(1), 1, emptied))
    times["cpp2"].append(best(lambda: command(2), 1, emptied))
median = {key: statistics.median(values) for key, values in times.items()}
threads, threads_low, threads_high = ratio(times["py2"], times["py1"])
jobs, jobs_low, jobs_high = ratio(times["cpp2"], times["cpp1"])
one, _, _ = ratio(times["py1"], times["cpp1"])
print()
print(f"200 mixed files read and written as text tables, median of {ROUNDS} rounds:")
print(f"  module, 1 thread {median['py1']:.3f} s, 2 threads {median['py2']:.3f} s = {threads:.2f}x "
      f"(rounds {threads_low:.2f}-{threads_high:.2f}; goal <= 0.6x)")
print(f"  rastelo-convert, -j 1 {median['cpp1']:.3f} s, -j 2 {median['cpp2']:.3f} s = {jobs:.2f}x "
      f"(rounds {jobs_low:.2f}-{jobs_high:.2f}; what the machine allowed meanwhile)")
print(f"  module with 1 thread against rastelo-convert -j 1: {one:.2f}x")
