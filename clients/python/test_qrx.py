"""Tests of qrx.py against a block made here, a fake station thread that
answers the protocol, and (when built) the C++ qrx tool on the same block."""

import fcntl
import os
import subprocess
import threading
import time
import unittest

import qrx


def make_block(name):
    path = os.path.join("/dev/shm", name)
    with open(path, "wb") as f:
        f.write(b"\0" * qrx.BLOCK_SIZE)
    os.chmod(path, 0o600)
    return path


class BlockCase(unittest.TestCase):
    def setUp(self):
        self.name = "vorn_test_py_%d_%s" % (os.getpid(), self.id().rsplit(".", 1)[-1])
        self.path = make_block(self.name)
        self.block = qrx.Block(self.name)

    def tearDown(self):
        self.block.close()
        os.unlink(self.path)

    def raw(self):
        with open(self.path, "rb") as f:
            return f.read()


class SlotTest(BlockCase):
    def test_write_lands_at_the_slot_offset_and_nowhere_else(self):
        before = bytearray(self.raw())
        self.block.write_slot(64, "last")
        after = self.raw()
        self.assertEqual(after[23424:23429], b"last\0")
        self.assertEqual(after[:23424], bytes(before[:23424]))
        self.block.write_slot(1, "1")
        self.assertEqual(self.raw()[7296:7298], b"1\0")
        self.assertEqual(self.block.read_slot(64), "last")

    def test_reads_stop_at_nul_or_take_all_256_bytes(self):
        with open(self.path, "r+b") as f:
            f.seek(qrx.slot_offset(5))
            f.write(b"x" * 256)
            f.seek(qrx.slot_offset(7))
            f.write(b"ab\0cd")
        self.assertEqual(self.block.read_slot(5), "x" * 256)
        self.assertEqual(self.block.read_slot(7), "ab")
        self.assertEqual(self.block.read_slot(8), "")

    def test_eight_bit_text_round_trips(self):
        self.block.write_slot(9, "\xe9t\xe9 \xff")
        self.assertEqual(self.block.read_slot_bytes(9), b"\xe9t\xe9 \xff")
        self.block.write_slot(9, b"\x01raw")
        self.assertEqual(self.block.read_slot_bytes(9), b"\x01raw")

    def test_bad_arguments_are_refused(self):
        for n in (0, 65, "3", 1.0):
            with self.assertRaises(qrx.QrxError):
                self.block.write_slot(n, "x")
        with self.assertRaises(qrx.QrxError):
            self.block.write_slot(2, "y" * 256)
        with self.assertRaises(qrx.QrxError):
            self.block.write_slot(2, "a\0b")
        self.assertEqual(self.block.read_slot(2), "")

    def test_station_records(self):
        with open(self.path, "r+b") as f:
            f.seek(1088)
            f.write(bytes([1]))
            f.seek(1092)
            f.write((0x01020304).to_bytes(4, "little"))
            f.seek(1352)
            f.write(b"priv\0")
        self.assertEqual(self.block.station(1), qrx.Station(1, 0x01020304, "priv"))
        self.assertEqual(self.block.stations()[2], qrx.Station(0, 0, ""))
        with self.assertRaises(qrx.QrxError):
            self.block.station(9)


class OpenTest(unittest.TestCase):
    def test_missing_or_wrong_sized_block(self):
        name = "vorn_test_py_missing_%d" % os.getpid()
        with self.assertRaises(qrx.QrxError):
            qrx.Block(name)
        self.assertFalse(os.path.exists(os.path.join("/dev/shm", name)))
        path = os.path.join("/dev/shm", name)
        with open(path, "wb") as f:
            f.write(b"\0" * 100)
        try:
            with self.assertRaises(qrx.QrxError):
                qrx.Block(name)
        finally:
            os.unlink(path)


class FakeStation(threading.Thread):
    """Polls the block like the dispatcher: on trigger "1" it reads slot 4 and
    the parameters, writes results, slot 2 and 3, then lowers the trigger."""

    def __init__(self, name, answer=True, delay=0.02):
        super().__init__(daemon=True)
        self.block = qrx.Block(name)
        # A station holds its block's instance lock while it runs.
        self.lock_path = qrx.lock_path(name)
        os.makedirs(os.path.dirname(self.lock_path), 0o700, exist_ok=True)
        self.lock = open(self.lock_path, "w")
        fcntl.flock(self.lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        self.answer = answer
        self.delay = delay
        self.seen = []
        self.stop = threading.Event()

    def run(self):
        try:
            while not self.stop.is_set():
                if self.block.read_slot(1) == "1" and self.answer:
                    code = self.block.read_slot(4)
                    a, b = self.block.read_slot(5), self.block.read_slot(6)
                    self.seen.append((code, a, b))
                    time.sleep(self.delay)
                    if code == "add":
                        self.block.write_slot(7, str(int(a) + int(b)))
                        self.block.write_slot(3, "0")
                    else:
                        self.block.write_slot(3, "1")
                    self.block.write_slot(2, "0.02")
                    self.block.write_slot(1, "0")
                time.sleep(0.002)
        finally:
            self.block.close()
            os.unlink(self.lock_path)
            self.lock.close()


class ProtocolTest(BlockCase):
    def start_station(self, **kw):
        station = FakeStation(self.name, **kw)
        station.start()
        self.addCleanup(station.join)
        self.addCleanup(station.stop.set)
        return station

    def test_run_writes_parameters_before_the_trigger_and_reads_results(self):
        station = self.start_station()
        result = self.block.run("add", {5: "2", 6: "40"}, timeout=5)
        self.assertEqual(result.status, 0)
        self.assertEqual(result.elapsed, "0.02")
        self.assertEqual(result.slots[7], "42")
        self.assertEqual(result.slots[1], "0")
        self.assertEqual(station.seen, [("add", "2", "40")])
        result = self.block.run("nope", timeout=5)
        self.assertEqual(result.status, 1)
        self.assertEqual(result.messages, [])  # no message port to ask

    def test_run_waits_for_a_busy_trigger(self):
        self.block.write_slot(1, "1")
        self.block.write_slot(4, "earlier")
        station = self.start_station()
        result = self.block.run("add", {5: "1", 6: "1"}, timeout=5)
        self.assertEqual(result.slots[7], "2")
        self.assertEqual([s[0] for s in station.seen], ["earlier", "add"])

    def test_time_out_when_nobody_answers(self):
        self.start_station(answer=False)
        start = time.monotonic()
        with self.assertRaises(qrx.QrxTimeout) as caught:
            self.block.run("add", {5: "1", 6: "1"}, timeout=0.2)
        self.assertLess(time.monotonic() - start, 2)
        self.assertEqual(self.block.read_slot(1), "1")
        # It says what the slots hold and how to clear the request.
        self.assertEqual((caught.exception.slot1, caught.exception.slot4), ("1", "add"))
        self.assertIn("slot 1 holds '1', slot 4 'add'", str(caught.exception))
        self.assertIn("qrx set 1 0", str(caught.exception))

    def test_no_station_is_told_at_once_and_nothing_is_written(self):
        start = time.monotonic()
        with self.assertRaises(qrx.QrxNoStation) as caught:
            self.block.run("add", {5: "1"}, timeout=30)
        self.assertLess(time.monotonic() - start, 2)
        self.assertIn(repr(self.name), str(caught.exception))
        self.assertEqual(self.block.read_slot(4), "")
        self.assertEqual(qrx.station_pid(self.name), 0)

    def test_station_ending_during_the_wait_ends_it(self):
        station = self.start_station(answer=False)
        self.assertEqual(qrx.station_pid(self.name), os.getpid())
        threading.Timer(0.3, station.stop.set).start()
        start = time.monotonic()
        with self.assertRaises(qrx.QrxNoStation) as caught:
            self.block.run("add", {5: "1", 6: "1"}, timeout=30)
        self.assertLess(time.monotonic() - start, 3)
        self.assertIn("has ended", str(caught.exception))

    def test_reserved_and_bad_parameters_are_refused_before_writing(self):
        for params in ({1: "x"}, {4: "x"}, {70: "x"}, {5: "z" * 300}):
            with self.assertRaises(qrx.QrxError):
                self.block.run("add", params, timeout=0.1)
        self.assertEqual(self.block.read_slot(4), "")
        self.assertEqual(self.block.read_slot(1), "")


QRX_BIN = os.environ.get("QRX_BIN", "")


@unittest.skipUnless(QRX_BIN and os.access(QRX_BIN, os.X_OK), "qrx tool not built (QRX_BIN)")
class CrossToolTest(BlockCase):
    """The C++ tool and this client agree on the layout."""

    def qrx(self, *args):
        return subprocess.run([QRX_BIN, "--block", self.name] + list(args),
                              capture_output=True, text=True, encoding="latin-1", timeout=10)

    def test_same_slots_both_ways(self):
        self.block.write_slot(12, "from python")
        self.assertEqual(self.qrx("get", "12").stdout, "from python\n")
        self.assertEqual(self.qrx("set", "13", "from qrx").returncode, 0)
        self.assertEqual(self.block.read_slot(13), "from qrx")
        self.assertEqual(self.qrx("exec", "QRX_G_S_MEM14=1+2*3").returncode, 0)
        self.assertEqual(self.block.read_slot(14), "7")


if __name__ == "__main__":
    unittest.main()
