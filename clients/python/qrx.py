"""Client of the station's shared block for Python test executives.

Standard library only. The block is the POSIX shared-memory object
/dev/shm/<name> (default "myQRXMappedFile") of 23680 bytes: station records
of 776 bytes at n * 776 (n = 1..8) and 64 text slots of 256 bytes at
7040 + n * 256. Slot text is 8-bit and NUL-terminated; it is exchanged here
as Latin-1 so every byte value survives a round trip.

    with qrx.Block() as block:
        block.run("1_JPG", {5: "Demo.bmp"})                   # the demo picture
        block.run("7", {5: "0", 6: "0", 7: "359", 8: "269"})  # locate the chart
        result = block.run("7_1", {5: "3"}, timeout=30)       # patch 3's rectangle
        print(result.status, result.elapsed, result.slots[6], result.messages)

Beside the block, the station answers on a local socket (its message port):
its command table (Block.codes()), a pending request, and the lines each
command added to ListBox1 and Memo_test (RunResult.messages). run() refuses
a code the station does not know, and fails at once when no station serves
the block. After raising the trigger, run() rings the port so that the
station serves the request at once and answers when it has lowered the
trigger (wake=False, or a port that cannot be reached: the station's next
timer tick serves it, and run() watches slot 1).

The station keeps a journal of every command it ran (journal.sqlite in its
home folder); journal() returns its records, filtered, with the standard
library's sqlite3:

    for rec in qrx.journal(code="12", since="2h"):
        print(rec.id, rec.time, rec.status, rec.reads, rec.writes)

Installed with pip (pip install clients/python), the module also gives the
command qrx-py: the same as the C++ qrx for run, codes, help, alive, slots,
get and set. Block.help(code) gives a code's reference as qrx help does.
"""

from __future__ import annotations

import argparse
import datetime
import json
import mmap
import os
import re
import socket
import sqlite3
import stat
import struct
import sys
import time
import urllib.parse
from typing import (Any, Callable, Dict, Iterator, List, Mapping, NamedTuple, Optional, Sequence,
                    Tuple, Union)

BLOCK_SIZE = 23680
SLOT_COUNT = 64
SLOT_SIZE = 256
STATION_COUNT = 8
STATION_RECORD_SIZE = 776
PRIVATE_SIZE = 200
DEFAULT_BLOCK = "myQRXMappedFile"
ENCODING = "latin-1"


SlotText = Union[str, bytes, int, float]


def slot_offset(n: int) -> int:
    return 7040 + n * SLOT_SIZE


def station_offset(s: int) -> int:
    return s * STATION_RECORD_SIZE


class QrxError(Exception):
    """The block is missing, of the wrong size, or an argument is out of range."""


class QrxTimeout(QrxError, TimeoutError):
    """The station did not answer within the time-out. The message says what
    slots 1 and 4 hold, which request is pending since when, and how to clear
    it; slot1 and slot4 hold the texts."""

    def __init__(self, message: str, slot1: str = "", slot4: str = "") -> None:
        super().__init__(message)
        self.slot1 = slot1
        self.slot4 = slot4


class QrxNoStation(QrxError):
    """No station serves the block (no process holds its instance lock)."""


class QrxNotACode(QrxError):
    """run() was given a code that is not in the station's command table."""


class QrxContinuousRunning(QrxError):
    """A continuous command holds the trigger: a request behind it would wait
    for ever. The message names it and how to stop it."""


class QrxInterrupted(KeyboardInterrupt):
    """Ctrl+C (KeyboardInterrupt) while run() waited. The message says what
    was left in the block and how to clear it. pending: this request was
    posted and stays pending; cancelled: run(cancel_on_interrupt=True)
    cleared it (slot 1 := "0"). A KeyboardInterrupt, so code that stops on
    Ctrl+C still stops."""

    def __init__(self, message: str, code: str, pending: bool, cancelled: bool) -> None:
        super().__init__(message)
        self.code = code
        self.pending = pending
        self.cancelled = cancelled


class Station(NamedTuple):
    """A station record of the block."""
    number: int
    handle: int
    private: str


class RunResult(NamedTuple):
    """status: int from slot 3 (None when slot 3 is not an integer);
    elapsed: slot 2 as text; slots: slot number -> text of all 64 slots;
    messages: [(list, line)] the command added, list "ListBox1" or
    "Memo_test" (empty when the station's message port could not be asked);
    running: the command is continuous and goes on running on every tick
    (these are its first completed tick's results; write_slot(1, "0")
    stops it)."""
    status: Optional[int]
    elapsed: str
    slots: Dict[int, str]
    messages: List[Tuple[str, str]]
    running: bool = False


class Code(NamedTuple):
    """One row of the station's command table: built, continuous, command
    (the executive may post it), step (a section-list step may name it),
    results: the slots it writes besides 2 and 3 (empty from an older
    station). Block.help(code) tells the rest."""
    code: str
    built: bool
    continuous: bool
    command: bool
    step: bool
    method: str
    results: Tuple[int, ...] = ()


def default_block() -> str:
    """$VORN_LUMSEE_BLOCK when set (the station and qrx follow it too), else
    the block every station serves by default."""
    return os.environ.get("VORN_LUMSEE_BLOCK") or DEFAULT_BLOCK


RUNTIME_DIR_VARIABLE = "VORN_LUMSEE_RUNTIME_DIR"


def _file_tag(name: str) -> str:
    return name.lstrip("/").replace("/", "_")


def _runtime_dir_fault(path: str) -> Optional[str]:
    """None when `path` may hold this user's station lock and port: a real
    folder (no symbolic link) of this user that no other user can write, in a
    parent others cannot rename it out of; else why not."""
    if not path.startswith("/"):
        return "%s is not an absolute path" % path
    try:
        st = os.lstat(path)
    except OSError as e:
        return "%s: %s" % (path, e.strerror)
    if not stat.S_ISDIR(st.st_mode):
        return "%s is not a folder" % path
    if st.st_uid != os.geteuid():
        return "%s belongs to uid %d, not to uid %d" % (path, st.st_uid, os.geteuid())
    if st.st_mode & 0o022:
        return "%s is writable by other users" % path
    parent = os.path.dirname(path) or "/"
    try:
        ps = os.stat(parent)
    except OSError as e:
        return "%s: %s" % (parent, e.strerror)
    if ps.st_mode & 0o022 and not ps.st_mode & stat.S_ISVTX and ps.st_uid != os.geteuid():
        return "%s lies in %s, which other users may change" % (path, parent)
    return None


def _temp_runtime_dirs() -> List[str]:
    """This user's private folders under $TMPDIR (else /tmp): the plain name,
    then the ones a station made beside a name another user held."""
    tmp = os.environ.get("TMPDIR", "")
    base = (tmp.rstrip("/") or "/") if tmp.startswith("/") else "/tmp"
    name = "vorn-lumsee-%d" % os.geteuid()
    out = [os.path.join(base, name)]
    try:
        entries = sorted(os.listdir(base))
    except OSError:
        entries = []
    for e in entries:
        path = os.path.join(base, e)
        if (len(e) == len(name) + 7 and e.startswith(name + ".")
                and _runtime_dir_fault(path) is None):
            out.append(path)
    return out


def runtime_dir(name: str) -> Optional[str]:
    """The folder holding the instance lock and the message port of the
    station on block `name`: $VORN_LUMSEE_RUNTIME_DIR alone when set, else the
    first of $XDG_RUNTIME_DIR, /run/vorn-lumsee/<block> and this user's
    private folders under /tmp that holds the block's lock file (folders
    another user could write do not count); when none does, the folder a
    station started now would take. None when no folder qualifies."""
    fixed = os.environ.get(RUNTIME_DIR_VARIABLE)
    if fixed:
        return fixed if _runtime_dir_fault(fixed) is None else None
    candidates = []
    xdg = os.environ.get("XDG_RUNTIME_DIR")
    if xdg:
        candidates.append(xdg)
    candidates.append("/run/vorn-lumsee/" + _file_tag(name))
    temp = _temp_runtime_dirs()
    candidates.extend(temp)
    lock = "vorn_lumsee-%s.lock" % _file_tag(name)
    for folder in candidates:
        try:
            if (stat.S_ISREG(os.lstat(os.path.join(folder, lock)).st_mode)
                    and _runtime_dir_fault(folder) is None):
                return folder
        except OSError:
            pass
    if xdg and _runtime_dir_fault(xdg) is None:
        return xdg
    if _runtime_dir_fault(temp[0]) is None:
        return temp[0]
    return temp[1] if len(temp) > 1 else None


def lock_path(name: str) -> str:
    """The instance lock file the station on block `name` holds (in the
    plain private folder under /tmp when no folder qualifies yet)."""
    folder = runtime_dir(name) or _temp_runtime_dirs()[0]
    return os.path.join(folder, "vorn_lumsee-%s.lock" % _file_tag(name))


def port_path(name: str) -> str:
    """The station's local message port."""
    folder = runtime_dir(name) or _temp_runtime_dirs()[0]
    return os.path.join(folder, "vorn_lumsee-%s.msg" % _file_tag(name))


def _connect_port(sock: socket.socket, name: str) -> int:
    """Connects to the station's message port and returns the listening
    process's id; raises OSError unless that process runs as this user (what
    the port says decides what the client writes into the block)."""
    path = port_path(name)
    sock.connect(path)
    creds = sock.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
    pid, uid, _gid = struct.unpack("3i", creds)
    if uid != os.geteuid():
        raise OSError("the message port %s is served by uid %d, not by this user (uid %d): "
                      "not trusted" % (path, uid, os.geteuid()))
    return int(pid)


def station_pid(name: str) -> Optional[int]:
    """Process id of the station serving block `name`, 0 when none does, None
    when that cannot be told (/proc/locks unreadable, or no runtime folder of
    this user tells and the block belongs to another user: an executive of
    the station's group). Reading /proc/locks never takes the lock, so a
    station starting meanwhile is not disturbed."""
    try:
        st = os.stat(lock_path(name))
    except OSError:
        try:
            if os.stat(os.path.join("/dev/shm", _file_tag(name))).st_uid != os.geteuid():
                return None
        except OSError:
            pass
        return 0
    want = "%02x:%02x:%d" % (os.major(st.st_dev), os.minor(st.st_dev), st.st_ino)
    try:
        with open("/proc/locks") as f:
            lines = f.read().splitlines()
    except OSError:
        return None
    for line in lines:
        fields = line.split()
        # "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953643 0 EOF"; waiters carry "->".
        if len(fields) >= 6 and fields[1] == "FLOCK" and fields[5] == want:
            return int(fields[4])
    return 0


def port_peer(name: str) -> Optional[int]:
    """Process id of the station listening on block `name`'s message port,
    from the connection's peer credentials (the connection is closed again
    without a request). None when the port cannot be reached or is not this
    user's: then only station_pid() can tell. Far cheaper than reading
    /proc/locks."""
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
            pid = _connect_port(sock, name)
    except OSError:
        return None
    return pid if pid > 0 else None


def port_request(request: str, name: str, timeout: Optional[float] = 5.0) -> List[str]:
    """Sends one request line to the station's message port and returns its
    reply lines (latin-1 text). Raises OSError when the port cannot be reached,
    is not served by this user, or does not answer in time."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
        sock.settimeout(timeout)
        _connect_port(sock, name)
        sock.sendall(request.encode(ENCODING) + b"\n")
        chunks = []
        while True:
            data = sock.recv(65536)
            if not data:
                break
            chunks.append(data)
    reply = b"".join(chunks).decode(ENCODING)
    if not reply.endswith("\n"):
        raise OSError("the station closed its port without an answer")
    return reply.splitlines()


def _text(value: SlotText) -> bytes:
    """Slot bytes of a value; refuses what cannot fit a slot as one text."""
    data = value if isinstance(value, bytes) else str(value).encode(ENCODING)
    if len(data) >= SLOT_SIZE:
        raise QrxError("slot text of %d bytes does not fit a slot (at most %d)"
                       % (len(data), SLOT_SIZE - 1))
    if b"\0" in data:
        raise QrxError("slot text must not contain NUL bytes")
    return data


class Block:
    """A mapping of the station's block. Opens an existing block only."""

    def __init__(self, name: Optional[str] = None, shm_dir: str = "/dev/shm") -> None:
        self._map: Optional[mmap.mmap] = None
        self._table: Optional[Dict[str, Code]] = None
        self._table_of: Optional[int] = None
        self.name = (name or default_block()).lstrip("/")
        self.path = os.path.join(shm_dir, self.name)
        try:
            fd = os.open(self.path, os.O_RDWR)
        except FileNotFoundError:
            raise QrxError("no station block %r (is the station running?)" % self.name) from None
        try:
            size = os.fstat(fd).st_size
            if size != BLOCK_SIZE:
                raise QrxError("block %r has %d bytes, not %d" % (self.name, size, BLOCK_SIZE))
            self._map = mmap.mmap(fd, BLOCK_SIZE, mmap.MAP_SHARED, mmap.PROT_READ | mmap.PROT_WRITE)
        finally:
            os.close(fd)

    @property
    def _mem(self) -> mmap.mmap:
        if self._map is None:
            raise QrxError("block %r is closed" % self.name)
        return self._map

    def close(self) -> None:
        if self._map is not None:
            self._map.close()
            self._map = None

    def __enter__(self) -> "Block":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    # ---- slots -------------------------------------------------------------

    @staticmethod
    def _check_slot(n: object) -> None:
        if not isinstance(n, int) or not 1 <= n <= SLOT_COUNT:
            raise QrxError("slot number must be 1..%d, not %r" % (SLOT_COUNT, n))

    def read_slot_bytes(self, n: int) -> bytes:
        """Bytes of slot n before the first NUL (all 256 when there is none)."""
        self._check_slot(n)
        raw = self._mem[slot_offset(n):slot_offset(n) + SLOT_SIZE]
        end = raw.find(b"\0")
        return raw if end < 0 else raw[:end]

    def read_slot(self, n: int) -> str:
        return self.read_slot_bytes(n).decode(ENCODING)

    def write_slot(self, n: int, text: SlotText) -> None:
        """Writes text and a NUL into slot n; the rest of the slot is left as it was."""
        self._check_slot(n)
        data = _text(text)
        off = slot_offset(n)
        self._mem[off:off + len(data) + 1] = data + b"\0"

    def slots(self) -> Dict[int, str]:
        return {n: self.read_slot(n) for n in range(1, SLOT_COUNT + 1)}

    # ---- station records ------------------------------------------------------

    def station(self, s: int) -> Station:
        if not isinstance(s, int) or not 1 <= s <= STATION_COUNT:
            raise QrxError("station number must be 1..%d, not %r" % (STATION_COUNT, s))
        base = station_offset(s)
        number = self._mem[base + 312]
        handle = int.from_bytes(self._mem[base + 316:base + 320], "little")
        raw = self._mem[base + 576:base + 576 + PRIVATE_SIZE]
        end = raw.find(b"\0")
        private = (raw if end < 0 else raw[:end]).decode(ENCODING)
        return Station(number, handle, private)

    def stations(self) -> Dict[int, Station]:
        return {s: self.station(s) for s in range(1, STATION_COUNT + 1)}

    # ---- the station's message port -------------------------------------------

    def codes(self, timeout: float = 5.0) -> List[Code]:
        """The station's command table as a list of Code rows."""
        rows = []
        for line in port_request("codes", self.name, timeout):
            f = line.split("\t")
            # An older station sends no seventh field (the result slots).
            if len(f) not in (6, 7):
                raise QrxError("unreadable code table line %r" % line)
            results = tuple(int(n) for n in f[6].split() if n != "-") if len(f) == 7 else ()
            rows.append(Code(f[0], f[1] == "1", f[2] == "1", f[3] == "1", f[4] == "1", f[5],
                             results))
        return rows

    def help(self, code: str, timeout: float = 5.0) -> str:
        """The reference of `code` from the station's command registry: what
        it does, how it runs (continuously or not), what must come first, the
        slots it reads (name, type, range, default) and writes, its statuses
        and an example request; the text `qrx help CODE` prints. Raises
        QrxNotACode for a code the station does not know, QrxNoStation when
        no station serves the block."""
        if station_pid(self.name) == 0:
            raise QrxNoStation("no station is serving block %r" % self.name)
        lines = port_request("help " + code, self.name, timeout)
        if lines and lines[0].startswith("error: expected"):
            raise QrxError("the station serving block %r is an older build without its "
                           "command reference" % self.name)
        if lines and lines[0].startswith("error: "):
            raise QrxNotACode("%r is not a code of this station; see Block.codes()" % code)
        # The station's own text (UTF-8), not slot bytes.
        return ("\n".join(lines) + "\n").encode(ENCODING).decode("utf-8", "replace")

    def _state(self, timeout: float) -> Optional[Tuple[int, Optional[Tuple[str, float]]]]:
        """(commands run, (pending code, since in s since the epoch) or None);
        None when the port does not answer."""
        try:
            lines = port_request("state", self.name, timeout)
            count = int(lines[0].split()[1])
            pending = lines[1][len("pending "):]
        except (OSError, IndexError, ValueError):
            return None
        if pending == "-":
            return count, None
        since, _, code = pending.partition(" ")
        return count, (code, int(since) / 1000.0)

    def _messages(self, number: int, code: str) -> List[Tuple[str, str]]:
        try:
            lines = port_request("log %d" % number, self.name, 2.0)
        except OSError:
            return []
        return _log_messages(lines, code)

    def _pending_text(self, table: Optional[Dict[str, Code]], timeout: float = 1.0) -> str:
        state = self._state(timeout)
        if state is None:
            return "the station does not answer its message port: a command is still running"
        if state[1] is None:
            return ""
        code, since = state[1]
        text = "request %r pending since %s (%d s)" % (
            code, time.strftime("%H:%M:%S", time.localtime(since)), max(0, time.time() - since))
        row = table.get(code) if table is not None else None
        if table is not None and (row is None or not row.command):
            text += "; %r is not a command code: it stays pending until slot 1 or 4 changes" % code
        elif row is not None and row.continuous and row.built:
            text += "; %r is continuous: it runs on every tick until slot 1 or 4 changes" % code
        return text

    def _code_table(self, pid: Optional[int]) -> Optional[Dict[str, Code]]:
        """The station's table, asked once per station process (a station
        keeps its table for its life); None when the port cannot be asked."""
        if pid and self._table_of == pid and self._table is not None:
            return self._table
        try:
            table = {row.code: row for row in self.codes()}
        except (OSError, QrxError):
            return None  # an unreachable port: the code is not checked
        self._table, self._table_of = table, pid
        return table

    def _wake(self, timeout: float) -> Optional[Tuple[str, int, List[str]]]:
        """Rings the station after a request was posted: (outcome, latest
        command number, the "log" lines of a "done"), once the station has
        run the request and lowered the trigger, or has said why it did not.
        None when the port cannot be reached, does not answer in time, or
        does not know the request (an older station)."""
        try:
            lines = port_request("wake", self.name,
                                 None if timeout == float("inf") else max(timeout, 0.001))
            outcome, number = lines[0].split()
            return outcome, int(number), lines[1:]
        except (OSError, IndexError, ValueError):
            return None

    # ---- the executive's protocol ----------------------------------------------

    def run(self, code: str, params: Optional[Mapping[int, SlotText]] = None,
            timeout: float = 30.0, poll: float = 0.01, raw: bool = False,
            wake: bool = True, cancel_on_interrupt: bool = False) -> RunResult:
        """Runs one command the way the test executive does.

        Waits until the trigger (slot 1) is not "1", writes the parameters
        ({slot: text}) and the code into slot 4, then "1" into slot 1, last;
        waits until slot 1 reads "0". The whole exchange must finish within
        `timeout` seconds, else QrxTimeout. Returns a RunResult.

        With `wake` the station is rung through its message port right after
        the trigger is raised and serves the request at once; without it, or
        when the port cannot be reached, the station's next timer tick does,
        and slot 1 is read every `poll` seconds.

        Raises QrxNoStation at once when no station serves the block (or the
        station ends while waiting), and QrxNotACode, before anything is
        written, for a code the station's table lacks (raw=True sends it
        anyway). Ctrl+C while waiting raises QrxInterrupted saying which
        request is left pending and how to clear it; with
        cancel_on_interrupt it clears this request first (slot 1 := "0").
        """
        params = dict(params or {})
        for n, text in params.items():
            self._check_slot(n)
            if n in (1, 4):
                raise QrxError("slot %d is reserved for the protocol" % n)
            _text(text)
        _text(code)
        deadline = time.monotonic() + timeout
        pid = port_peer(self.name)
        if pid is None:
            pid = station_pid(self.name)
        if pid == 0:
            raise QrxNoStation("no station is serving block %r" % self.name)
        table = self._code_table(pid)
        if not raw and table is not None:
            row = table.get(code)
            if row is None or not row.command:
                raise QrxNotACode("%r is not a command code%s; see codes() (raw=True sends it "
                                  "anyway)" % (code, " (only a section-list step)" if row else ""))
        clear = "clear a pending request with block.write_slot(1, '0') (qrx set 1 0)"
        row = table.get(code) if table is not None else None
        continuous = row is not None and row.continuous and row.built
        if self.read_slot_bytes(1) == b"1" and table is not None:
            state = self._state(1.0)
            held = table.get(state[1][0]) if state and state[1] else None
            if held is not None and held.continuous and held.built:
                raise QrxContinuousRunning(
                    "the continuous command %r holds the trigger: it runs on every tick until slot 1"
                    " or slot 4 changes, so %r would wait for ever; stop it with "
                    "block.write_slot(1, '0') (qrx set 1 0)" % (held.code, code))

        def wait(done: Callable[[], bool], what: str) -> None:
            next_check = time.monotonic() + 0.25
            while not done():
                now = time.monotonic()
                if now >= next_check:
                    next_check = now + 0.25
                    if station_pid(self.name) == 0:
                        raise QrxNoStation("the station serving block %r has ended; slot 1 "
                                           "holds %r, slot 4 %r" % (self.name, self.read_slot(1),
                                                                    self.read_slot(4)))
                if now >= deadline:
                    slot1, slot4 = self.read_slot(1), self.read_slot(4)
                    pending = self._pending_text(table)
                    raise QrxTimeout("station did not %s within %g s; slot 1 holds %r, slot 4 %r%s;"
                                     " %s" % (what, timeout, slot1, slot4,
                                              "; " + pending if pending else "", clear),
                                     slot1, slot4)
                time.sleep(poll)

        posted = False
        try:
            wait(lambda: self.read_slot_bytes(1) != b"1", "finish its previous command")
            # Which command is this request's: the wake-up's answer names it;
            # without one, the count of commands before posting tells.
            state = None if wake and not continuous else self._state(2.0)
            posted = True
            for n, text in params.items():
                self.write_slot(n, text)
            self.write_slot(4, code)
            self.write_slot(1, "1")
            woke = self._wake(deadline - time.monotonic()) if wake else None
            tick: List[Optional[Tuple[int, List[str]]]] = [None]

            def answered() -> bool:
                if self.read_slot_bytes(1) == b"0":
                    return True
                if continuous and state is not None:
                    tick[0] = self._completed_tick(code, state[0])
                return tick[0] is not None

            wait(answered, "lower the trigger" if not continuous else "complete a tick")
        except KeyboardInterrupt:
            raise self._interrupted(code, posted, cancel_on_interrupt) from None
        slots = self.slots()
        try:
            status: Optional[int] = int(slots[3].strip())
        except ValueError:
            status = None
        if tick[0] is not None:
            messages = _log_messages(tick[0][1], code)
            return RunResult(status, slots[2], slots, messages, True)
        if woke is not None and woke[0] == "done":
            messages = _log_messages(woke[2], code)
        elif woke is not None:
            messages = self._messages(woke[1], code)
        elif state is not None:
            messages = self._messages(state[0] + 1, code)
        else:
            messages = []
        return RunResult(status, slots[2], slots, messages)


    def _completed_tick(self, code: str, after: int) -> Optional[Tuple[int, List[str]]]:
        """(number, "log" lines) of the first tick of `code` after command
        `after` that wrote its slots back; None when there is none yet."""
        state = self._state(1.0)
        if state is None:
            return None
        for n in range(after + 1, state[0] + 1):
            try:
                lines = port_request("log %d" % n, self.name, 1.0)
                head = lines[0].split(" ", 3)
            except (OSError, IndexError):
                continue
            if len(head) >= 3 and head[0] == "command" and (head[3] if len(head) > 3 else "") == code \
                    and int(head[2]) >= 0:
                return n, lines
        return None

    def follow(self, code: str, params: Optional[Mapping[int, SlotText]] = None,
               timeout: float = 30.0, ticks: Optional[int] = None,
               **run_args: bool) -> Iterator[RunResult]:
        """Runs a continuous command and yields a RunResult for its first
        completed tick and for every tick after it, until the command stops
        (slot 1 or 4 changes), `ticks` results were yielded, or `timeout`
        seconds (from the start) have passed; the command keeps running
        unless it was stopped. run_args go to run() (raw, wake,
        cancel_on_interrupt)."""
        start = time.monotonic()
        first = self.run(code, params, timeout=timeout, **run_args)
        yield first
        if not first.running:
            return
        state = self._state(1.0)
        seen = state[0] if state else 0
        count = 1
        while ticks is None or count < ticks:
            if time.monotonic() - start > timeout or self.read_slot_bytes(1) != b"1" \
                    or self.read_slot(4) != code:
                return
            tick = self._completed_tick(code, seen)
            if tick is None:
                time.sleep(0.02)
                continue
            seen = tick[0]
            slots = self.slots()
            try:
                status: Optional[int] = int(slots[3].strip())
            except ValueError:
                status = None
            count += 1
            yield RunResult(status, slots[2], slots, _log_messages(tick[1], code), True)

    def _interrupted(self, code: str, posted: bool, cancel: bool) -> QrxInterrupted:
        """What Ctrl+C left behind, cleared when asked to."""
        clear = "clear it with block.write_slot(1, '0') (qrx-py --block %s set 1 0)" % self.name
        if not posted:
            return QrxInterrupted("interrupted while waiting for the earlier request %r to end; "
                                  "nothing of %r was written; %s"
                                  % (self.read_slot(4), code, clear), code, False, False)
        if cancel:
            self.write_slot(1, "0")
            return QrxInterrupted("interrupted; request %r cancelled (slot 1 := '0' on block %r); a "
                                  "command the station had started still ends as usual"
                                  % (code, self.name), code, False, True)
        return QrxInterrupted("interrupted; request %r stays pending on block %r (slot 1 '1'): the "
                              "station runs it when it can and the next executive waits for it; %s "
                              "(or use cancel_on_interrupt, qrx-py run --cancel-on-interrupt)" % (code, self.name, clear),
                              code, True, False)


def _log_messages(lines: Sequence[str], code: str) -> List[Tuple[str, str]]:
    """The (list, line) pairs of a "log <n>" reply, when its command had
    `code`; else none (another command ran meanwhile)."""
    head = lines[0].split(" ", 3) if lines else []
    if len(head) < 3 or head[0] != "command" or (head[3] if len(head) > 3 else "") != code:
        return []
    out = []
    for line in lines[1:]:
        src, sep, text = line.partition(": ")
        if sep and src in ("ListBox1", "Memo_test"):
            out.append((src, text))
    return out


# ---- The journal ----------------------------------------------------------------

JOURNAL_FILE = "journal.sqlite"


class JournalRecord(NamedTuple):
    """One command the station ran. time: UTC "2024-06-01T12:34:56.789012Z";
    origin: "executive", "step" (step `step` of section-list run `run`) or
    "window"; reads/writes: slot number -> text as the command read them and
    as it left them; status: slot 3 (-1: no write-back); elapsed: seconds;
    messages: the lines it added to ListBox1; test: the test folder name;
    picture: the working image's file and its SHA-256 (None when none)."""
    id: int
    time: str
    block: str
    host: str
    code: str
    origin: str
    run: Optional[int]
    step: Optional[int]
    reads: Dict[int, str]
    writes: Dict[int, str]
    status: int
    elapsed: float
    messages: List[str]
    test: str
    picture: Optional[str]
    picture_sha256: Optional[str]


def _station_journal(block: str, wait: float) -> Optional[str]:
    """The file the station on `block` writes its journal to, once it has
    written every record it holds (at most `wait` seconds); None when no
    station answers or it keeps no journal."""
    deadline = time.monotonic() + wait
    while True:
        try:
            lines = port_request("journal", block, timeout=2.0)
        except OSError:
            return None
        info = dict(line.split(" ", 1) for line in lines if " " in line)
        if "file" not in info:
            return None
        if info.get("waiting", "0") == "0" or time.monotonic() > deadline:
            return info["file"]
        time.sleep(0.02)


def journal_file(block: Optional[str] = None, home: Optional[str] = None) -> str:
    """The journal file: `home`'s when given, else the one the station on
    `block` names over its message port (once it has written the records of
    the commands it ran), else $VORN_LUMSEE_HOME's. Raises QrxError when
    none of these is known."""
    if home:
        return os.path.join(home, JOURNAL_FILE)
    name = _station_journal(block or default_block(), 5.0)
    if name:
        return name
    env = os.environ.get("VORN_LUMSEE_HOME")
    if env:
        return os.path.join(env, JOURNAL_FILE)
    raise QrxError("no station answers on block %r and $VORN_LUMSEE_HOME is not set"
                   % (block or default_block()))


_AGE = re.compile(r"^(\d+)([smhd])$")


def _utc_text(when: Union[str, datetime.datetime]) -> str:
    """A bound of the journal's time column: a datetime (naive counts as
    UTC), an age ("90s", "15m", "2h", "7d") or ISO text as the column holds."""
    if isinstance(when, str):
        age = _AGE.match(when)
        if not age:
            return when.replace(" ", "T")
        seconds = int(age.group(1)) * {"s": 1, "m": 60, "h": 3600, "d": 86400}[age.group(2)]
        when = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(seconds=seconds)
    if when.tzinfo is not None:
        when = when.astimezone(datetime.timezone.utc).replace(tzinfo=None)
    return when.strftime("%Y-%m-%dT%H:%M:%S.%fZ")


def journal(since: Union[str, datetime.datetime, None] = None,
            until: Union[str, datetime.datetime, None] = None,
            code: Union[str, Sequence[str], None] = None, status: Optional[int] = None,
            test: Optional[str] = None, run: Optional[int] = None, origin: Optional[str] = None,
            last: Optional[int] = None, path: Optional[str] = None,
            block: Optional[str] = None) -> List[JournalRecord]:
    """Records of the station's journal, oldest first: since <= time < until,
    code (one or several), status, test folder name, section-list run id,
    origin, and only the newest `last`. The file is `path`, else
    journal_file(block): the commands the station has answered are in it.
    Opened read-only; the station keeps writing."""
    where: List[str] = []
    args: List[Any] = []
    if since is not None:
        where.append("time >= ?")
        args.append(_utc_text(since))
    if until is not None:
        where.append("time < ?")
        args.append(_utc_text(until))
    if code is not None:
        codes = [code] if isinstance(code, str) else list(code)
        where.append("code IN (%s)" % ", ".join("?" * len(codes)))
        args.extend(codes)
    for column, value in (("status", status), ("test", test), ("run", run), ("origin", origin)):
        if value is not None:
            where.append("%s = ?" % column)
            args.append(value)
    cond = (" WHERE " + " AND ".join(where)) if where else ""
    columns = ("id, time, block, host, code, origin, run, step, reads, writes, status, elapsed, "
               "messages, test, picture, picture_sha256")
    sql = "SELECT %s FROM records%s ORDER BY id" % (columns, cond)
    if last is not None:
        sql = ("SELECT %s FROM records WHERE id IN (SELECT id FROM records%s ORDER BY id DESC "
               "LIMIT ?) ORDER BY id" % (columns, cond))
        args.append(int(last))
    name = path or journal_file(block)
    if not os.path.exists(name):
        raise QrxError("no journal file %s" % name)
    uri = "file:%s?mode=" % urllib.parse.quote(os.path.abspath(name))
    try:
        conn = sqlite3.connect(uri + "ro", uri=True, timeout=5.0)
        try:
            rows = conn.execute(sql, args).fetchall()
        finally:
            conn.close()
    except sqlite3.OperationalError:
        # A station killed with SIGKILL leaves a write-ahead log that only a
        # connection that may write recovers; this one still writes nothing.
        conn = sqlite3.connect(uri + "rw", uri=True, timeout=5.0)
        try:
            conn.execute("PRAGMA query_only=1")
            rows = conn.execute(sql, args).fetchall()
        finally:
            conn.close()

    def slots(text: str) -> Dict[int, str]:
        return {int(k): v for k, v in json.loads(text).items()}

    return [JournalRecord(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], slots(r[8]),
                          slots(r[9]), r[10], r[11], r[12].split("\n") if r[12] else [], r[13],
                          r[14], r[15]) for r in rows]


def run(code: str, params: Optional[Mapping[int, SlotText]] = None, timeout: float = 30.0,
        block: Optional[str] = None, raw: bool = False, wake: bool = True,
        cancel_on_interrupt: bool = False) -> RunResult:
    """One command against the named block: Block(block).run(...)."""
    with Block(block) as b:
        return b.run(code, params, timeout, raw=raw, wake=wake,
                     cancel_on_interrupt=cancel_on_interrupt)


# ---- qrx-py: the command-line face ------------------------------------------

EXIT_FAILURE = 1
EXIT_NOT_A_CODE = 2
EXIT_USAGE = 64
EXIT_TIMEOUT = 124
EXIT_INTERRUPTED = 130


def _slot_ranges(slots: Sequence[int]) -> str:
    """"6-9,11" for slots 6, 7, 8, 9 and 11; "-" for none (as qrx codes)."""
    parts: List[str] = []
    i = 0
    while i < len(slots):
        j = i
        while j + 1 < len(slots) and slots[j + 1] == slots[j] + 1:
            j += 1
        parts.append(str(slots[i]) if j == i else
                     "%d,%d" % (slots[i], slots[j]) if j == i + 1 else "%d-%d" % (slots[i], slots[j]))
        i = j + 1
    return ",".join(parts) or "-"


def _parameter(text: str) -> Tuple[int, str]:
    number, sep, value = text.partition("=")
    if not sep or not number.isdigit() or not 5 <= int(number) <= SLOT_COUNT:
        raise argparse.ArgumentTypeError("parameter %r is not N=TEXT with N in 5..64" % text)
    return int(number), _slot_text(value)


def _slot_text(text: str) -> str:
    try:
        _text(text)
    except QrxError as e:
        raise argparse.ArgumentTypeError(str(e)) from None
    return text


def _slot_number(text: str) -> int:
    if not text.isdigit() or not 1 <= int(text) <= SLOT_COUNT:
        raise argparse.ArgumentTypeError("slot number must be 1..%d, not %r" % (SLOT_COUNT, text))
    return int(text)


def main(argv: Optional[Sequence[str]] = None) -> int:
    """qrx-py [--block NAME] run|codes|help|alive|slots|get|set ...: the C++ qrx's
    commands of the same names, over this module. Returns the exit status."""
    parser = argparse.ArgumentParser(
        prog="qrx-py", description="Drive a VORN_LUMSEE station through its shared block.",
        epilog="exit status: run gives the station's status (0 done, 1 failed, 2 missing file, "
               "3 no file name); 1 no block or no station; 2 run: not a command code; "
               "64 usage error; 124 time-out; 130 interrupted (Ctrl+C).")
    parser.add_argument("--block", default=None,
                        help="the station's block (default $VORN_LUMSEE_BLOCK, else %s)"
                             % DEFAULT_BLOCK)
    sub = parser.add_subparsers(dest="command", required=True)
    p_run = sub.add_parser("run", help="run a command as the test executive does")
    p_run.add_argument("code")
    p_run.add_argument("params", nargs="*", type=_parameter, metavar="N=TEXT")
    p_run.add_argument("--timeout", type=float, default=30.0,
                       help="seconds (default 30; 0 waits for ever)")
    p_run.add_argument("--raw", action="store_true", help="send a code the table lacks")
    p_run.add_argument("--no-wake", action="store_true",
                       help="leave the request to the station's timer")
    p_run.add_argument("--follow", action="store_true",
                       help="a continuous code: print every tick until it stops or the time-out "
                            "(from the start) ends")
    p_run.add_argument("--cancel-on-interrupt", action="store_true",
                       help="on Ctrl+C clear the request (slot 1 := 0) instead of leaving it "
                            "pending")
    sub.add_parser("codes", help="the station's command table")
    p_help = sub.add_parser("help", help="what each code does, the slots it reads and writes, "
                                         "its statuses")
    p_help.add_argument("codes", nargs="+", metavar="CODE")
    sub.add_parser("alive", help="whether a station serves the block")
    sub.add_parser("slots", help="print slots 1..64")
    p_get = sub.add_parser("get", help="print one slot")
    p_get.add_argument("n", type=_slot_number)
    p_set = sub.add_parser("set", help="write one slot")
    p_set.add_argument("n", type=_slot_number)
    p_set.add_argument("text", type=_slot_text)
    try:
        args = parser.parse_args(argv)
    except SystemExit as e:
        return EXIT_USAGE if e.code else 0
    name = (args.block or default_block()).lstrip("/")

    def say(text: str) -> None:
        sys.stderr.write("qrx-py: %s\n" % text)

    if args.command in ("alive", "codes", "help"):
        pid = station_pid(name)
        if pid == 0:
            say("no station is serving block %r" % name)
            return EXIT_FAILURE
        if pid is None:
            pid = port_peer(name)
        if args.command == "alive":
            if pid is None:
                print("whether a station serves block %r cannot be told from here (its lock is "
                      "in no runtime folder of this user)" % name)
                return EXIT_FAILURE
            print("a station (process %s) serves block %r" % (pid, name))
            return 0
    try:
        with Block(name) as block:
            if args.command == "codes":
                print("%-8s %-6s %-11s %-10s %-10s %s" % ("code", "built", "continuous",
                                                          "list step", "results", "method"))
                for row in sorted(block.codes(), key=lambda r: not r.command):
                    print("%-8s %-6s %-11s %-10s %-10s %s" % (
                        row.code, "yes" if row.built else "no", "yes" if row.continuous else "-",
                        "yes" if row.step else "-", _slot_ranges(row.results), row.method))
            elif args.command == "help":
                status = 0
                for i, code in enumerate(args.codes):
                    try:
                        text = block.help(code)
                    except QrxNotACode as e:
                        say(str(e))
                        status = EXIT_NOT_A_CODE
                        continue
                    sys.stdout.write(("\n" if i else "") + text)
                return status
            elif args.command == "slots":
                for n, text in block.slots().items():
                    print("%d: %s" % (n, text))
            elif args.command == "get":
                print(block.read_slot(args.n))
            elif args.command == "set":
                block.write_slot(args.n, args.text)
            else:
                params = dict(args.params)
                # The code's result slots are printed even when unchanged.
                try:
                    shown = {n for r in block.codes() if r.code == args.code for n in r.results}
                except (OSError, QrxError):
                    shown = set()  # a port that cannot be asked: the changed slots only
                before = block.slots()
                before.update(params)
                before[4] = args.code
                timeout = args.timeout if args.timeout > 0 else float("inf")
                run_args = dict(raw=args.raw, wake=not args.no_wake,
                                cancel_on_interrupt=args.cancel_on_interrupt)
                results = (block.follow(args.code, params, timeout=timeout, **run_args)
                           if args.follow else
                           iter([block.run(args.code, params, timeout=timeout, **run_args)]))
                result = None
                for i, result in enumerate(results):
                    if i:
                        print()  # a blank line between the ticks
                    print("2: %s\n3: %s" % (result.slots[2], result.slots[3]))
                    for n in range(4, SLOT_COUNT + 1):
                        if n in shown or result.slots[n] != before[n]:
                            print("%d: %s" % (n, result.slots[n]))
                    sys.stdout.flush()
                    for src, line in result.messages:
                        sys.stderr.write("%s: %s\n" % (src, line))
                    before = result.slots
                assert result is not None
                if result.running and block.read_slot(1) == "1" and block.read_slot(4) == args.code:
                    say("%r is continuous: it goes on running on every tick (slot 1 stays '1'); "
                        "stop it with: qrx-py --block %s set 1 0%s"
                        % (args.code, name, "" if args.follow else " (run --follow shows its ticks)"))
                return result.status if result.status is not None else EXIT_FAILURE
    except QrxInterrupted as e:
        say(str(e))
        return EXIT_INTERRUPTED
    except KeyboardInterrupt:
        say("interrupted")
        return EXIT_INTERRUPTED
    except QrxNotACode as e:
        say(str(e))
        return EXIT_NOT_A_CODE
    except QrxContinuousRunning as e:
        say(str(e))
        return EXIT_FAILURE
    except QrxTimeout as e:
        say(str(e))
        return EXIT_TIMEOUT
    except (QrxError, OSError) as e:
        say(str(e))
        return EXIT_FAILURE
    return 0


if __name__ == "__main__":
    sys.exit(main())
