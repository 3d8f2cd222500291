"""The Python module against the C++ readers and writers on the same files
(bench/python_vs_cpp.sh runs it): rastelo.read, write_stp and write_text of
a 1024 x 1024 image of every kind and of a PT3 file of 100 million records,
each as a ratio to the C++ call in the same run (best of REPEATS); the peak
memory of reading against the record; and 200 mixed files read and written
by two threads against one. Goals: reading and writing within 1.1x the C++
calls, reading within the record + 16 MB, two threads within 0.6x one.

    python3 bench/python_vs_cpp.py GEN IO_TIMES FOLDER
"""

import concurrent.futures
import random
import resource
import subprocess
import sys
import time
import warnings
from pathlib import Path

import rastelo

gen, io_times, folder = sys.argv[1], sys.argv[2], Path(sys.argv[3])
REPEATS = 5
KINDS = ["afm", "scala-count", "scala-topo", "scan", "pt3", "stp"]


def best(work, repeats=REPEATS):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def generate(kind, stem, size, records=None, seed=1):
    command = [gen, kind, str(stem), "--size", size, "--seed", str(seed)]
    if records:
        command += ["--records", str(records)]
    return Path(subprocess.run(command, check=True, capture_output=True, text=True).stdout.strip())


def cpp_times(path, repeats):
    out = subprocess.run([io_times, str(path), str(folder), str(repeats)], check=True,
                         capture_output=True).stdout.decode()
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
ROUNDS = 3  # C++ and Python take turns, so that both meet the same load
for kind, path in files:
    repeats = 1 if "100 M" in kind else 10
    image = rastelo.read(path)
    cpp, py = {}, {}
    for _ in range(ROUNDS):
        for name, seconds in cpp_times(path, repeats).items():
            cpp[name] = min(cpp.get(name, 1e300), seconds)
        timings = {"read": lambda: rastelo.read(path)}
        if kind != "stp":  # an STP input is never written as STP; its texts carry units
            timings["stp"] = lambda: rastelo.write_stp(folder / "py.stp", image)
            timings["txt"] = lambda: rastelo.write_text(folder / "py.txt", image)
        for name, work in timings.items():
            py[name] = min(py.get(name, 1e300), best(work, repeats))
    row = f"{kind:<22}"
    for name in ("read", "stp", "txt"):
        row += (f" {cpp[name] * 1e3:7.1f}ms {py[name] / cpp[name]:5.2f}x" if name in py
                else f" {'-':>9} {'-':>6}")
    del image
    record, peak = peak_of_reading(path)
    row += f" {(peak - record) / 2**20:+10.1f} MB"
    print(row, flush=True)
print("(read, STP, txt: the module's time as a ratio to the C++ call's; peak - record: the growth")
print(" of the reading process beyond the image's samples)")

# 200 mixed files, read and written as text tables, by one and by two threads.
random.seed(1)
mixed = [generate(random.choice(KINDS), folder / f"mix{i:03d}b", "256x256", 300_000, seed=i + 1)
         for i in range(200)]
(folder / "out").mkdir(exist_ok=True)


def work(index):
    image = rastelo.read(mixed[index])
    rastelo.write_text(folder / "out" / f"{index}.txt", image)


def run(threads):
    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        list(pool.map(work, range(len(mixed))))


one = best(lambda: run(1), 3)
two = best(lambda: run(2), 3)
print()
print(f"200 mixed files read and written as text tables: 1 thread {one:.3f} s, "
      f"2 threads {two:.3f} s = {two / one:.2f}x (goal <= 0.6x)")
