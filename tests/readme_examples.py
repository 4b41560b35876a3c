"""The examples of README.md and of the Python client's docstring run as
written: every fenced sh and python block of the README, in order, and the
docstring's example, from a directory laid out like the checkout after
scripts/run (build/src/qrx, vorn_lumsee and vorn_report, scripts,
clients/python, build/station-home with the demo files and the chart demo's
picture Chart.bmp), against a real headless station on a block of its own
(VORN_LUMSEE_BLOCK points every tool at it), started with the demo's
synthetic cameras (scripts/run --camera synthetic:cams)."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

SOURCE = os.environ.get("VORN_SOURCE_DIR", "")
STATION = os.environ.get("VORN_LUMSEE_BIN", "")
QRX = os.environ.get("QRX_BIN", "")
CHART = os.environ.get("VORN_CHART_BIN", "")
REPORT = os.environ.get("VORN_REPORT_BIN", "")


def fenced_blocks(text):
    """(language, code) of every ```sh and ```python block, in order."""
    return re.findall(r"^```(sh|python)\n(.*?)^```", text, re.M | re.S)


@unittest.skipUnless(SOURCE and os.access(STATION, os.X_OK) and os.access(QRX, os.X_OK),
                     "station, qrx or source folder not given")
class ReadmeExamples(unittest.TestCase):
    # The interpreter of the python blocks, the kinds of block run, and
    # whether clients/python of the checkout is there (a subclass runs the
    # examples on a pip-installed client instead).
    python = sys.executable
    languages = ("sh", "python")
    source_client = True

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="vorn-readme-")
        os.makedirs(os.path.join(cls.root, "build", "src"))
        os.symlink(QRX, os.path.join(cls.root, "build", "src", "qrx"))
        os.symlink(STATION, os.path.join(cls.root, "build", "src", "vorn_lumsee"))
        if REPORT:
            os.symlink(REPORT, os.path.join(cls.root, "build", "src", "vorn_report"))
        os.symlink(os.path.join(SOURCE, "scripts"), os.path.join(cls.root, "scripts"))
        if cls.source_client:
            os.symlink(os.path.join(SOURCE, "clients"), os.path.join(cls.root, "clients"))
        cls.home = os.path.join(cls.root, "build", "station-home")
        shutil.copytree(os.path.join(SOURCE, "data", "station-home"), cls.home)
        if CHART:  # as scripts/run renders it
            subprocess.run([CHART, os.path.join(cls.home, "Chart.bmp"), "--size", "1280x720",
                            "--blur", "1", "--noise", "1"], check=True, stdout=subprocess.DEVNULL)
        cls.block = "vorn_readme_%d" % os.getpid()
        cls.env = dict(os.environ, VORN_LUMSEE_BLOCK=cls.block)
        cls.log_path = os.path.join(cls.root, "station.log")
        cls.log = open(cls.log_path, "w")
        cls.station = subprocess.Popen([STATION, "--headless", "--home", cls.home,
                                        "--camera", "synthetic:cams"],
                                       env=cls.env, stdout=subprocess.DEVNULL, stderr=cls.log)
        deadline = time.monotonic() + 10
        while subprocess.run([QRX, "alive"], env=cls.env, capture_output=True).returncode != 0 or \
                subprocess.run([QRX, "get", "1"], env=cls.env, capture_output=True,
                               text=True).stdout != "0\n":
            if cls.station.poll() is not None or time.monotonic() > deadline:
                cls.tearDownClass()
                raise RuntimeError("the station did not start")
            time.sleep(0.02)

    @classmethod
    def tearDownClass(cls):
        cls.station.send_signal(signal.SIGTERM)
        try:
            cls.station.wait(10)
        except subprocess.TimeoutExpired:
            cls.station.kill()
            cls.station.wait()
        cls.log.close()
        try:
            os.unlink("/dev/shm/" + cls.block)
        except FileNotFoundError:
            pass
        shutil.rmtree(cls.root, ignore_errors=True)

    def run_block(self, language, code):
        """Runs one example; fails when the station reported a failure while
        it ran (its headless log echoes ListBox1 and Memo_test), so an
        example that only prints a status cannot fail unnoticed."""
        with open(self.log_path, encoding="latin-1") as f:
            before = len(f.read())
        cmd = ["bash", "-e", "-c", code] if language == "sh" else [self.python, "-c", code]
        r = subprocess.run(cmd, cwd=self.root, env=self.env, capture_output=True, text=True,
                           encoding="latin-1", timeout=300)
        with open(self.log_path, encoding="latin-1") as f:
            said = f.read()[before:]
        for failure in ("File Not exist.", " failed", "not available in this build"):
            self.assertNotIn(failure, said, code)
        return r

    def test_1_readme_blocks_run_as_written(self):
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            blocks = [b for b in fenced_blocks(f.read()) if b[0] in self.languages]
        self.assertGreaterEqual(len(blocks), 4 if "sh" in self.languages else 1)
        for language, code in blocks:
            with self.subTest(code=code.splitlines()[0]):
                r = self.run_block(language, code)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertNotEqual(r.stdout, "")
        if "sh" not in self.languages:
            return
        # The demo list wrote its result file where the README says.
        with open(os.path.join(self.home, "Test_Result", "Demo", "Demo.INF"), "rb") as f:
            self.assertIn(b"avg_Delta_E_ab=", f.read())

    def test_2_client_docstring_example_runs(self):
        sys.path.insert(0, os.path.join(SOURCE, "clients", "python"))
        import qrx
        doc = qrx.__doc__
        start = doc.index("    with qrx.Block() as block:")
        example = textwrap.dedent(doc[start:doc.index("\n\n", start)])
        r = self.run_block("python", "import sys\nsys.path.insert(0, 'clients/python')\n"
                                     "import qrx\n" + example)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stdout.split()[0], "0", r.stdout)


if __name__ == "__main__":
    unittest.main()
