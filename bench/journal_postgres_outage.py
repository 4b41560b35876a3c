#!/usr/bin/python3
"""Two stations sending their journals to one PostgreSQL server that is
stopped for 30 s in the middle of 10,000 commands each: a throwaway server
(initdb in a temporary folder, a Unix socket, no TCP; as root it runs as the
user "postgres"), two headless stations with --journal postgresql://...,
the commands through the Python client. Half of them go before the server
stops, a quarter while it is down (then the outage is held to 30 s), a
quarter after it is back. Checks that PostgreSQL holds every record of
both journals exactly once and that they arrived in each station's order,
and says how long the stations took to catch up.

    /usr/bin/python3 bench/journal_postgres_outage.py [--build build] [--count 10000]
        [--outage 30]
"""

import argparse
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "clients", "python"))
import qrx  # noqa: E402


class Server:
    def __init__(self, root):
        self.bin = sorted(glob.glob("/usr/lib/postgresql/*/bin"))[-1]
        self.root = root
        self.as_pg = ["runuser", "-u", "postgres", "--"] if os.geteuid() == 0 else []
        if self.as_pg:
            shutil.chown(root, "postgres", "postgres")
        self.pg(["initdb", "-D", root + "/data", "-A", "trust", "-U", "postgres", "--no-sync",
                 "-E", "UTF8", "--locale=C"])
        self.start()

    def pg(self, args):
        subprocess.run(self.as_pg + [os.path.join(self.bin, args[0])] + args[1:], cwd=self.root,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def start(self):
        self.pg(["pg_ctl", "-D", self.root + "/data", "-l", self.root + "/pg.log", "-w", "-o",
                 "-c listen_addresses='' -k %s" % self.root, "start"])

    def stop(self):
        self.pg(["pg_ctl", "-D", self.root + "/data", "-m", "fast", "-w", "stop"])

    def sql(self, query, db="line"):
        out = subprocess.run(["psql", "-h", self.root, "-U", "postgres", "-d", db, "-At", "-F",
                              "\t", "-c", query], check=True, capture_output=True, text=True)
        return [line.split("\t") for line in out.stdout.splitlines()]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--count", type=int, default=10000, help="commands per station")
    ap.add_argument("--outage", type=float, default=30.0, help="seconds the server is down")
    args = ap.parse_args()
    station = os.path.join(args.build, "src", "vorn_lumsee")
    root = tempfile.mkdtemp(prefix="vorn-bench-pg-")
    # A folder of its own: the server's user must reach it.
    pg_root = tempfile.mkdtemp(prefix="vorn-bench-pgdata-")
    server = Server(pg_root)
    server.sql("CREATE DATABASE line", db="postgres")
    url = "postgresql://postgres@/line?host=" + pg_root
    procs, blocks = [], []
    try:
        for k in range(2):
            home = os.path.join(root, "home%d" % k)
            os.mkdir(home)
            block = "vorn_bench_pg_%d_%d" % (k, os.getpid())
            proc = subprocess.Popen([station, "--headless", "--home", home, "--block-name",
                                     block, "--journal", url],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            procs.append((proc, block))
            deadline = time.monotonic() + 10
            while True:
                try:
                    b = qrx.Block(block)
                    if b.station(1).handle == proc.pid and b.read_slot(1) == "0":
                        break
                    b.close()
                except qrx.QrxError:
                    pass
                if proc.poll() is not None or time.monotonic() > deadline:
                    raise SystemExit("a station did not start")
                time.sleep(0.01)
            blocks.append(b)

        def phase(first, n):
            def stream(b):
                for i in range(first, first + n):
                    code = "12" if i % 2 else "0"
                    if b.run(code, {6: str(i % 90)}, timeout=30).status is None:
                        raise SystemExit("no status")
            threads = [threading.Thread(target=stream, args=(b,)) for b in blocks]
            for t in threads:
                t.start()
            for t in threads:
                t.join()

        half, quarter = args.count // 2, args.count // 4
        t0 = time.monotonic()
        phase(0, half)
        server.stop()
        down = time.monotonic()
        phase(half, quarter)
        during = time.monotonic() - down
        time.sleep(max(0.0, args.outage - during))
        server.start()
        up = time.monotonic()
        print("%d commands per station before the outage (%.1f s), %d during it (%.1f s of %.0f s)"
              % (half, down - t0, quarter, during, up - down))
        phase(half + quarter, args.count - half - quarter)
        last = time.monotonic()
        sent_all = None
        while time.monotonic() - up < 300:
            counts = {row[0]: int(row[1]) for row in
                      server.sql("SELECT block, count(*) FROM vorn_journal GROUP BY block")}
            if all(counts.get(block, 0) >= args.count for _, block in procs):
                sent_all = time.monotonic()
                break
            time.sleep(0.2)
        if sent_all is None:
            print("PostgreSQL did not get every record within 300 s: %s" % counts)
            return 1
        print("every record in PostgreSQL %.1f s after the server was back, %.1f s after the "
              "last command" % (sent_all - up, sent_all - last))
        bad = 0
        for _, block in procs:
            rows = server.sql("SELECT count(*), count(DISTINCT record_id), min(record_id), "
                              "max(record_id) FROM vorn_journal WHERE block = '%s'" % block)[0]
            ids = [int(r[0]) for r in server.sql(
                "SELECT record_id FROM vorn_journal WHERE block = '%s' ORDER BY arrival" % block)]
            in_order = ids == sorted(ids)
            local = len(qrx.journal(block=block))
            print("%s: journal %d records; PostgreSQL %s rows, %s distinct ids %s..%s, in order "
                  "of arrival: %s" % (block, local, rows[0], rows[1], rows[2], rows[3], in_order))
            if not (int(rows[0]) == int(rows[1]) == local == args.count and in_order):
                bad += 1
        return 1 if bad else 0
    finally:
        for proc, block in procs:
            proc.send_signal(signal.SIGTERM)
            proc.wait(30)
            try:
                os.unlink("/dev/shm/" + block)
            except FileNotFoundError:
                pass
        try:
            server.stop()
        except subprocess.CalledProcessError:
            pass
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(pg_root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
