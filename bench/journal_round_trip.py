#!/usr/bin/python3
"""The journal's cost and completeness through the block: two headless
stations on copies of the demo home, one keeping its journal (the default)
and one with --journal off, get the same stream of commands through the
Python client, in alternating chunks so that the machine's load falls on
both alike:

  0            the liveness check
  12           dE2000 with parameters that change from command to command
  12 (bad)     a parameter that is no number: status 1
  1_JPG        loads a 1920 x 1080 chart picture (made by vorn_chart: a
               command that takes measurable time, whose slot 2 is
               compared; its record names the picture and its SHA-256)

Prints the round trip (median, mean, p90) per code and the elapsed time
(slot 2) of 1_JPG for both stations with their ratio, then checks that
the journal holds every command with its code, status and slot texts.

    /usr/bin/python3 bench/journal_round_trip.py [--build build] [--count 100000]
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "clients", "python"))
import qrx  # noqa: E402

CODES = ("0", "12", "12 bad", "1_JPG")


def start_station(binary, home, block, extra):
    proc = subprocess.Popen([binary, "--headless", "--home", home, "--block-name", block] + extra,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while True:
        try:
            b = qrx.Block(block)
            if b.station(1).handle == proc.pid and b.read_slot(1) == "0":
                return proc, b
            b.close()
        except qrx.QrxError:
            pass
        if proc.poll() is not None or time.monotonic() > deadline:
            raise SystemExit("the station did not start")
        time.sleep(0.01)


def request(i):
    """The i-th command: (kind, code, params)."""
    kind = CODES[i % 4]
    if kind == "0":
        return kind, "0", {}
    if kind == "12":
        return kind, "12", {6: str(i % 90), 7: "2", 8: "3", 9: "51", 10: "2", 11: str(i % 7)}
    if kind == "12 bad":
        return kind, "12", {6: "x%d" % i}
    return kind, "1_JPG", {5: "Chart.bmp"}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--count", type=int, default=100000, help="commands per station")
    ap.add_argument("--chunk", type=int, default=1000, help="commands per turn")
    args = ap.parse_args()
    station = os.path.join(args.build, "src", "vorn_lumsee")
    root = tempfile.mkdtemp(prefix="vorn-bench-journal-")
    procs = []
    try:
        blocks = {}
        for name, extra in (("on", []), ("off", ["--journal", "off"])):
            home = os.path.join(root, name)
            shutil.copytree(os.path.join(HERE, "..", "data", "station-home"), home)
            subprocess.run([os.path.join(args.build, "src", "vorn_chart"),
                            os.path.join(home, "Chart.bmp"), "--size", "1920x1080"], check=True,
                           stdout=subprocess.DEVNULL)
            block = "vorn_bench_journal_%s_%d" % (name, os.getpid())
            proc, b = start_station(station, home, block, extra)
            procs.append((proc, block))
            blocks[name] = (b, home)

        print("stations %s, %d commands each in turns of %d; load average %.2f %.2f %.2f"
              % (station, args.count, args.chunk, *os.getloadavg()))
        rt = {n: {k: [] for k in CODES} for n in blocks}
        elapsed = {n: [] for n in blocks}
        expected = []  # what the journal of "on" must hold, in order
        t0 = time.monotonic()
        for start in range(0, args.count, args.chunk):
            for name in ("on", "off") if (start // args.chunk) % 2 == 0 else ("off", "on"):
                b = blocks[name][0]
                for i in range(start, min(start + args.chunk, args.count)):
                    kind, code, params = request(i)
                    t = time.perf_counter()
                    r = b.run(code, params, timeout=30)
                    rt[name][kind].append((time.perf_counter() - t) * 1e3)
                    if code == "1_JPG":
                        elapsed[name].append(float(r.slots[2]))
                    if name == "on":
                        written = {5: r.slots[5]} if kind == "12" else {}
                        expected.append((code, r.status, params, written))
        total = time.monotonic() - t0
        print("%d commands in %.0f s; load average %.2f %.2f %.2f"
              % (2 * args.count, total, *os.getloadavg()))
        for kind in CODES:
            on, off = sorted(rt["on"][kind]), sorted(rt["off"][kind])
            print("round trip %-7s on: median %.3f mean %.3f p90 %.3f | off: median %.3f mean "
                  "%.3f p90 %.3f ms | median on/off %.3f"
                  % (kind, statistics.median(on), statistics.fmean(on), on[int(len(on) * 0.9)],
                     statistics.median(off), statistics.fmean(off), off[int(len(off) * 0.9)],
                     statistics.median(on) / statistics.median(off)))
        all_on = sorted(x for k in CODES for x in rt["on"][k])
        all_off = sorted(x for k in CODES for x in rt["off"][k])
        print("round trip all     median on/off %.3f, mean on/off %.3f"
              % (statistics.median(all_on) / statistics.median(all_off),
                 statistics.fmean(all_on) / statistics.fmean(all_off)))
        print("elapsed (slot 2) of 1_JPG: on median %.4f mean %.5f s | off median %.4f mean "
              "%.5f s | median on/off %.3f, mean on/off %.3f"
              % (statistics.median(elapsed["on"]), statistics.fmean(elapsed["on"]),
                 statistics.median(elapsed["off"]), statistics.fmean(elapsed["off"]),
                 statistics.median(elapsed["on"]) / max(statistics.median(elapsed["off"]), 1e-9),
                 statistics.fmean(elapsed["on"]) / statistics.fmean(elapsed["off"])))

        # Completeness: every command of "on", in order.
        rows = qrx.journal(block=procs[0][1])
        pictures = sum(1 for r in rows if r.code == "1_JPG" and r.picture_sha256)
        bad = 0
        if len(rows) != len(expected):
            print("journal holds %d records for %d commands" % (len(rows), len(expected)))
            bad += 1
        for row, (code, status, params, written) in zip(rows, expected):
            reads_ok = row.reads == params if status == 0 or not params else \
                row.reads.get(6) == params[6]
            writes_ok = all(row.writes.get(n) == t for n, t in written.items())
            if row.code != code or row.status != status or not reads_ok or not writes_ok:
                bad += 1
                if bad < 5:
                    print("mismatch: record %d %s, sent %s" % (row.id, row, (code, status, params,
                                                                            written)))
        stats = dict(line.split(" ", 1) for line in qrx.port_request("journal", procs[0][1]))
        print("journal: %d records checked, %d mismatches; lost %s; %d loads with the "
              "picture's SHA-256" % (len(rows), bad, stats.get("lost"), pictures))
        return 1 if bad else 0
    finally:
        for proc, block in procs:
            proc.send_signal(signal.SIGTERM)
            proc.wait(30)
            try:
                os.unlink("/dev/shm/" + block)
            except FileNotFoundError:
                pass
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
