#!/usr/bin/env python3
"""Times brisquel-render against libwmf's wmf2gd on the real metafiles.

One process per file, one file at a time, the two renderers taking turns on
each file so that both see the same machine load. Prints each run's totals and
their ratio (both measured in that run), then the best total of each, the
median per file and how each process ended (ok, failed, crashed, timed out).

    scripts/wmf-speed.py BUILD/src/brisquel-render [CORPUS/wmf] [--repeat N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def run(cmd, timeout):
    # A blocking wait, with a timer to kill a hung process: a wait with a
    # timeout polls with growing sleeps, which rounds each time up to the
    # next poll (16, 32, 64 ms...) and would measure the polling instead.
    start = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    timer = threading.Timer(timeout, p.kill)
    timer.start()
    rc = p.wait()
    elapsed = time.perf_counter() - start
    timed_out = not timer.is_alive() and rc < 0
    timer.cancel()
    if timed_out:
        return elapsed, "timeout"
    return elapsed, "ok" if rc == 0 else ("crashed" if rc < 0 else "failed")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("render")
    ap.add_argument("corpus", nargs="?", default=os.path.join(here, "..", "..", "shared", "corpus", "wmf"))
    ap.add_argument("--wmf2gd", default=shutil.which("wmf2gd") or "/usr/bin/wmf2gd")
    ap.add_argument("--repeat", type=int, default=1, help="runs of the whole corpus; the best total counts")
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--per-file", help="write each file's times (ms) to this TSV")
    args = ap.parse_args()

    files = sorted(f for f in os.listdir(args.corpus) if f.lower().endswith(".wmf"))
    if not files:
        sys.exit("no metafiles in " + args.corpus)
    out = tempfile.mkdtemp(prefix="wmf-speed-")
    renderers = {
        "brisquel-render --raw": lambda f, o: [args.render, "--raw", f, o],
        "wmf2gd -t png": lambda f, o: [args.wmf2gd, "-t", "png", "-o", o, f],
    }
    best = {}
    ratios = []  # first renderer's total over the second's, each run
    per_file = None
    for _ in range(args.repeat):
        times = {name: [] for name in renderers}
        outcomes = {name: {} for name in renderers}
        for f in files:
            path = os.path.join(args.corpus, f)
            for name, cmd in renderers.items():
                t, outcome = run(cmd(path, os.path.join(out, "out.png")), args.timeout)
                times[name].append(t)
                outcomes[name][outcome] = outcomes[name].get(outcome, 0) + 1
        if per_file is None:
            per_file = times
        names = list(renderers)
        ratio = sum(times[names[0]]) / max(1e-9, sum(times[names[1]]))
        ratios.append(ratio)
        print(f"run {len(ratios)}: " + ", ".join(f"{n} {sum(times[n]):.2f} s" for n in names) + f"; ratio {ratio:.2f}",
              flush=True)
        for name in renderers:
            total = sum(times[name])
            if name not in best or total < best[name][0]:
                best[name] = (total, statistics.median(times[name]), outcomes[name])
    shutil.rmtree(out, ignore_errors=True)
    if args.per_file:
        with open(args.per_file, "w") as tsv:
            tsv.write("file\t" + "\t".join(renderers) + "\n")
            for i, f in enumerate(files):
                tsv.write(f + "\t" + "\t".join(f"{per_file[n][i] * 1000:.1f}" for n in renderers) + "\n")

    print(f"{len(files)} files, one process per file")
    print(f"{'renderer':<24} {'total s':>8} {'median ms':>10}  outcomes")
    for name, (total, median, outcome) in best.items():
        ends = ", ".join(f"{k} {v}" for k, v in sorted(outcome.items()))
        print(f"{name:<24} {total:8.2f} {median * 1000:10.1f}  {ends}")
    print("ratio of the totals in each run: " + ", ".join(f"{r:.2f}" for r in ratios))


if __name__ == "__main__":
    main()
