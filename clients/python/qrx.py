"""Client of the station's shared block for Python test executives.

Standard library only. The block is the POSIX shared-memory object
/dev/shm/<name> (default "myQRXMappedFile") of 23680 bytes: station records
of 776 bytes at n * 776 (n = 1..8) and 64 text slots of 256 bytes at
7040 + n * 256. Slot text is 8-bit and NUL-terminated; it is exchanged here
as Latin-1 so every byte value survives a round trip.

    with qrx.Block() as block:
        result = block.run("14", {5: "10", 6: "20"}, timeout=30)
        print(result.status, result.elapsed, result.slots[5])
"""

import mmap
import os
import time
from collections import namedtuple

BLOCK_SIZE = 23680
SLOT_COUNT = 64
SLOT_SIZE = 256
STATION_COUNT = 8
STATION_RECORD_SIZE = 776
PRIVATE_SIZE = 200
DEFAULT_BLOCK = "myQRXMappedFile"
ENCODING = "latin-1"


def slot_offset(n):
    return 7040 + n * SLOT_SIZE


def station_offset(s):
    return s * STATION_RECORD_SIZE


class QrxError(Exception):
    """The block is missing, of the wrong size, or an argument is out of range."""


class QrxTimeout(QrxError, TimeoutError):
    """The station did not answer within the time-out."""


Station = namedtuple("Station", "number handle private")

# status: int from slot 3 (None when slot 3 is not an integer);
# elapsed: slot 2 as text; slots: dict slot number -> text of all 64 slots.
RunResult = namedtuple("RunResult", "status elapsed slots")


def _text(value):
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

    def __init__(self, name=DEFAULT_BLOCK, shm_dir="/dev/shm"):
        self.name = name.lstrip("/")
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

    def close(self):
        if self._map is not None:
            self._map.close()
            self._map = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # ---- slots -------------------------------------------------------------

    @staticmethod
    def _check_slot(n):
        if not isinstance(n, int) or not 1 <= n <= SLOT_COUNT:
            raise QrxError("slot number must be 1..%d, not %r" % (SLOT_COUNT, n))

    def read_slot_bytes(self, n):
        """Bytes of slot n before the first NUL (all 256 when there is none)."""
        self._check_slot(n)
        raw = self._map[slot_offset(n):slot_offset(n) + SLOT_SIZE]
        end = raw.find(b"\0")
        return raw if end < 0 else raw[:end]

    def read_slot(self, n):
        return self.read_slot_bytes(n).decode(ENCODING)

    def write_slot(self, n, text):
        """Writes text and a NUL into slot n; the rest of the slot is left as it was."""
        self._check_slot(n)
        data = _text(text)
        off = slot_offset(n)
        self._map[off:off + len(data) + 1] = data + b"\0"

    def slots(self):
        return {n: self.read_slot(n) for n in range(1, SLOT_COUNT + 1)}

    # ---- station records ------------------------------------------------------

    def station(self, s):
        if not isinstance(s, int) or not 1 <= s <= STATION_COUNT:
            raise QrxError("station number must be 1..%d, not %r" % (STATION_COUNT, s))
        base = station_offset(s)
        number = self._map[base + 312]
        handle = int.from_bytes(self._map[base + 316:base + 320], "little")
        raw = self._map[base + 576:base + 576 + PRIVATE_SIZE]
        end = raw.find(b"\0")
        private = (raw if end < 0 else raw[:end]).decode(ENCODING)
        return Station(number, handle, private)

    def stations(self):
        return {s: self.station(s) for s in range(1, STATION_COUNT + 1)}

    # ---- the executive's protocol ----------------------------------------------

    def run(self, code, params=None, timeout=30.0, poll=0.01):
        """Runs one command the way the test executive does.

        Waits until the trigger (slot 1) is not "1", writes the parameters
        ({slot: text}) and the code into slot 4, then "1" into slot 1, last;
        waits until slot 1 reads "0". The whole exchange must finish within
        `timeout` seconds, else QrxTimeout. Returns a RunResult.
        """
        params = dict(params or {})
        for n, text in params.items():
            self._check_slot(n)
            if n in (1, 4):
                raise QrxError("slot %d is reserved for the protocol" % n)
            _text(text)
        _text(code)
        deadline = time.monotonic() + timeout

        def wait(done, what):
            while not done():
                if time.monotonic() >= deadline:
                    raise QrxTimeout("station did not %s within %g s" % (what, timeout))
                time.sleep(poll)

        wait(lambda: self.read_slot_bytes(1) != b"1", "finish its previous command")
        for n, text in params.items():
            self.write_slot(n, text)
        self.write_slot(4, code)
        self.write_slot(1, "1")
        wait(lambda: self.read_slot_bytes(1) == b"0", "lower the trigger")
        slots = self.slots()
        try:
            status = int(slots[3].strip())
        except ValueError:
            status = None
        return RunResult(status, slots[2], slots)


def run(code, params=None, timeout=30.0, block=DEFAULT_BLOCK):
    """One command against the named block: Block(block).run(...)."""
    with Block(block) as b:
        return b.run(code, params, timeout)
