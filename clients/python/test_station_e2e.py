"""The Python client against the real station (vorn_lumsee --headless)."""
import contextlib
import io
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import qrx

STATION_BIN = os.environ.get("VORN_LUMSEE_BIN")


@unittest.skipUnless(STATION_BIN and os.access(STATION_BIN, os.X_OK),
                     "station not built (VORN_LUMSEE_BIN)")
class StationEndToEnd(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="vorn-py-e2e-")
        self.name = "vorn_py_e2e_%d" % os.getpid()
        self.proc = subprocess.Popen(
            [STATION_BIN, "--headless", "--home", self.home, "--block-name", self.name],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(self._stop)
        deadline = time.monotonic() + 10
        while True:
            self.assertIsNone(self.proc.poll(), "station exited at start-up")
            try:
                self.block = qrx.Block(self.name)
                if self.block.station(1).number == 1 and self.block.read_slot(1) == "0":
                    break
                self.block.close()
            except (qrx.QrxError, OSError):
                pass
            self.assertLess(time.monotonic(), deadline, "station did not get ready")
            time.sleep(0.01)

    def _stop(self):
        if hasattr(self, "block"):
            self.block.close()
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stderr.close()
        try:
            os.unlink("/dev/shm/" + self.name)
        except FileNotFoundError:
            pass
        shutil.rmtree(self.home, ignore_errors=True)

    def test_commands_and_inf_values(self):
        self.assertEqual(self.block.station(1).handle, self.proc.pid)
        self.assertEqual(self.block.run("0", timeout=10).status, 0)
        self.assertEqual(self.block.run("52", {5: " Py "}, timeout=10).status, 0)
        r = self.block.run("15", {7: "0.25", 14: "S", 15: "K", 16: "7"}, timeout=10)
        self.assertEqual(r.status, 0)
        with open(os.path.join(self.home, "Test_Result", "Py", "Py.INF"), "rb") as f:
            self.assertEqual(f.read(), b"[S]\r\nK=0.25\r\n")
        self.assertEqual(self.block.run("50", {5: "abc"}, timeout=10).status, 1)

    def test_journal_returns_the_commands_as_rows(self):
        self.block.run("52", {5: "PyJ"}, timeout=10)
        self.block.run("12", {6: "50", 7: "2", 8: "3", 9: "51", 10: "2", 11: "3"}, timeout=10)
        self.block.run("12", {6: "oops"}, timeout=10)
        self.assertEqual(qrx.journal_file(self.name),
                         os.path.join(self.home, qrx.JOURNAL_FILE))
        deadline = time.monotonic() + 10
        while len(qrx.journal(block=self.name)) < 3:
            self.assertLess(time.monotonic(), deadline, "records did not reach the journal")
            time.sleep(0.05)
        rows = qrx.journal(block=self.name, code="12")
        self.assertEqual([(r.code, r.status) for r in rows], [("12", 0), ("12", 1)])
        good, bad = rows
        self.assertEqual(good.reads, {6: "50", 7: "2", 8: "3", 9: "51", 10: "2", 11: "3"})
        self.assertEqual(good.writes, {5: self.block.read_slot(5)})
        self.assertEqual(bad.reads[6], "oops")
        self.assertEqual((good.origin, good.test, good.block), ("executive", "PyJ", self.name))
        self.assertTrue(good.time.endswith("Z"))
        self.assertGreaterEqual(good.elapsed, 0)
        # Filters: status, test name, the newest n, a time range; a file by path.
        self.assertEqual([r.id for r in qrx.journal(block=self.name, status=1)], [bad.id])
        self.assertEqual(len(qrx.journal(block=self.name, test="PyJ")), 3)
        self.assertEqual([r.code for r in qrx.journal(block=self.name, last=1)], ["12"])
        self.assertEqual(len(qrx.journal(block=self.name, since="1h")), 3)
        self.assertEqual(qrx.journal(block=self.name, until="2000-01-01"), [])
        first = qrx.journal(path=os.path.join(self.home, qrx.JOURNAL_FILE), code=["52"])
        self.assertEqual(first[0].messages[0], "running")

    def test_codes_refusal_and_pending_requests(self):
        codes = {c.code: c for c in self.block.codes()}
        self.assertEqual(codes["1"].method, "AP_Load_Image")
        self.assertTrue(codes["1"].built and codes["1"].command and codes["1"].step)
        self.assertTrue(codes["2_3_3"].continuous)
        self.assertFalse(codes["14_2"].command)
        # An unknown code is refused before anything is written...
        before = self.block.slots()
        with self.assertRaises(qrx.QrxNotACode) as caught:
            self.block.run("xyz", {5: "a"}, timeout=5)
        self.assertIn("'xyz' is not a command code", str(caught.exception))
        self.assertEqual(self.block.slots(), before)
        # ...and sent raw it stays pending, which the time-out explains.
        with self.assertRaises(qrx.QrxTimeout) as caught:
            self.block.run("xyz", timeout=0.3, raw=True)
        self.assertEqual(self.block.read_slot(1), "1")
        text = str(caught.exception)
        self.assertIn("request 'xyz' pending since", text)
        self.assertIn("'xyz' is not a command code", text)
        self.assertIn("qrx set 1 0", text)
        with self.assertRaises(qrx.QrxTimeout) as caught:
            self.block.run("0", timeout=0.3)
        self.assertIn("finish its previous command", str(caught.exception))
        self.block.write_slot(1, "0")
        self.assertEqual(self.block.run("0", timeout=10).status, 0)

    def test_wake_up_and_its_fallback(self):
        # With the timer at an hour only the wake-up serves a request, and
        # its answer brings what the command said.
        self.assertEqual(self.block.run("50", {5: "3600000"}, timeout=10).status, 0)
        r = self.block.run("50", {5: "abc"}, timeout=10)
        self.assertEqual(r.messages, [("Memo_test", "50 failed: slot 5: 'abc' is not an integer")])
        with self.assertRaises(qrx.QrxTimeout):
            self.block.run("0", timeout=0.3, wake=False)
        self.block.write_slot(1, "0")
        self.assertEqual(self.block.run("50", {5: "100"}, timeout=10).status, 0)
        # Without the port the timer serves it, and run() says nothing of it.
        os.unlink(qrx.port_path(self.name))
        r = self.block.run("52", {5: "Polled"}, timeout=10)
        self.assertEqual(r.status, 0)
        self.assertTrue(os.path.isdir(os.path.join(self.home, "Test_Result", "Polled")))

    def test_command_line(self):
        def qrx_py(*args):
            out, err = io.StringIO(), io.StringIO()
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
                status = qrx.main(["--block", self.name] + list(args))
            return status, out.getvalue(), err.getvalue()

        status, out, err = qrx_py("run", "52", "5=Cli")
        self.assertEqual(status, 0, err)
        self.assertRegex(out, r"^2: .*\n3: 0\n")
        self.assertNotIn("5: Cli", out, "only what the station changed")
        self.assertEqual(qrx_py("get", "5")[1], "Cli\n")
        self.assertIn("ListBox1: running\n", err)
        self.assertEqual(qrx_py("run", "50", "5=abc")[0], 1)
        self.assertEqual(qrx_py("run", "xyz")[0], 2)
        self.assertEqual(qrx_py("run", "0", "3=x")[0], 64)
        status, out, _ = qrx_py("codes")
        self.assertEqual(status, 0)
        self.assertRegex(out, r"\n1 +yes +- +yes +- +AP_Load_Image\n")
        self.assertRegex(out, r"\n9 +yes +- +yes +6-12 +AP_Cal_Avg_color\n")
        self.assertIn("(process %d)" % self.proc.pid, qrx_py("alive")[1])
        # The result slots of the code, on every run (the same numbers twice).
        for _ in range(2):
            status, out, err = qrx_py("run", "8", "9=200", "10=100", "11=50")
            self.assertEqual(status, 0, err)
            self.assertRegex(out, r"\n6: 53\.62\d*\n7: 36\.31\d*\n8: 45\.37\d*\n")
        status, out, err = qrx_py("help", "14_3", "nope")
        self.assertEqual(status, 2)
        self.assertTrue(out.startswith("14_3  AP_Cal_eSFR\n"), out)
        self.assertIn("'nope' is not a code", err)

    def test_help_tells_each_code_from_the_registry(self):
        """Block.help answers for every code of Block.codes(), with its
        result slots and whether it runs continuously."""
        codes = self.block.codes()
        self.assertGreater(len(codes), 70)
        for row in codes:
            text = self.block.help(row.code)
            self.assertTrue(text.startswith("%s  %s" % (row.code, row.method)), text)
            self.assertEqual("continuously" in text, row.continuous, row.code)
            writes = text[text.index("\nWrites "):text.index("\nStatuses ")]
            written = set()
            for m in re.finditer(r"^(?:Writes)? +(\d+)(?:\.\.(\d+))?  ", writes, re.M):
                written.update(range(int(m.group(1)), int(m.group(2) or m.group(1)) + 1))
            self.assertLessEqual(set(row.results), written, row.code)
        self.assertIn("\u0394E2000", self.block.help("12"), "the station's UTF-8 text")
        with self.assertRaises(qrx.QrxNotACode):
            self.block.help("nope")

    def test_ctrl_c_names_the_pending_request_and_can_clear_it(self):
        """qrx-py interrupted while the station has not served its request
        (a timer of a minute, no wake-up): exit 130, no traceback, the request
        named with how to clear it; --cancel-on-interrupt clears it."""
        self.assertEqual(self.block.run("50", {5: "60000"}, timeout=10).status, 0)
        script = "import sys, qrx; sys.exit(qrx.main(sys.argv[1:]))"
        for extra, slot1 in (([], "1"), (["--cancel-on-interrupt"], "0")):
            self.block.write_slot(1, "0")
            p = subprocess.Popen(
                [sys.executable, "-c", script, "--block", self.name, "run", "52", "5=Late",
                 "--no-wake"] + extra,
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                env=dict(os.environ, PYTHONPATH=os.path.dirname(os.path.abspath(qrx.__file__))),
                preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
            deadline = time.monotonic() + 10
            while self.block.read_slot(1) != "1" and time.monotonic() < deadline:
                time.sleep(0.01)
            time.sleep(0.1)
            p.send_signal(signal.SIGINT)
            _, err = p.communicate(timeout=10)
            self.assertEqual(p.returncode, 130, err)
            self.assertNotIn("Traceback", err)
            self.assertEqual(self.block.read_slot(1), slot1, err)
            if slot1 == "1":
                self.assertIn("request '52' stays pending", err)
                self.assertIn("qrx-py --block %s set 1 0" % self.name, err)
            else:
                self.assertIn("request '52' cancelled", err)
        self.block.write_slot(1, "0")
        self.assertEqual(self.block.run("50", {5: "100"}, timeout=10).status, 0)
        self.assertFalse(os.path.isdir(os.path.join(self.home, "Test_Result", "Late")))

    def test_continuous_code_answers_after_its_first_tick(self):
        """2_3_3 keeps the trigger raised: run() answers after its first
        completed tick (running), a request behind it is refused at once,
        follow() yields the ticks after it."""
        start = time.monotonic()
        r = self.block.run("2_3_3", timeout=10)
        self.assertLess(time.monotonic() - start, 5)
        self.assertEqual((r.status, r.running), (0, True))
        self.assertEqual(self.block.read_slot(1), "1")
        with self.assertRaises(qrx.QrxContinuousRunning) as e:
            self.block.run("0", timeout=10)
        self.assertIn("'2_3_3' holds the trigger", str(e.exception))
        self.block.write_slot(1, "0")
        ticks = list(self.block.follow("2_3_3", timeout=10, ticks=3))
        self.assertEqual([t.running for t in ticks], [True] * 3)
        self.block.write_slot(1, "0")
        self.assertFalse(self.block.run("0", timeout=10).running)

    def test_messages_and_a_station_that_ends(self):
        r = self.block.run("1", {5: "no_such_unit"}, timeout=10)
        self.assertEqual(r.status, 2)
        self.assertIn(("ListBox1", "File Not exist."), r.messages)
        r = self.block.run("50", {5: "abc"}, timeout=10)
        self.assertEqual(r.messages, [("Memo_test", "50 failed: slot 5: 'abc' is not an integer")])
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(10)
        with self.assertRaises(qrx.QrxNoStation):
            self.block.run("0", timeout=30)


if __name__ == "__main__":
    unittest.main()
