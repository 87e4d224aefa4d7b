"""32-bit float WAV files (format tag 3, or extensible with the float subtype) with the standard library only."""
import array
import struct
import sys

FLOAT_SUBTYPE = bytes.fromhex("0300000000001000800000aa00389b71")


def write_float(path, rate, channels):
    """Writes equally long channels (sequences of floats) as one interleaved float WAV."""
    frames = len(channels[0])
    inter = array.array("f", [0.0]) * (frames * len(channels))
    for c, samples in enumerate(channels):
        inter[c::len(channels)] = array.array("f", samples)
    if sys.byteorder != "little":
        inter.byteswap()
    data = inter.tobytes()
    n = len(channels)
    fmt = struct.pack("<HHIIHH", 3, n, rate, rate * 4 * n, 4 * n, 32)
    body = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
            + b"fact" + struct.pack("<II", 4, frames)
            + b"data" + struct.pack("<I", len(data)) + data)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def read_float(path):
    """Returns (rate, [channel arrays]) of a 32-bit float WAV; other chunks (bext, PEAK...) are skipped."""
    with open(path, "rb") as f:
        b = f.read()
    if b[:4] != b"RIFF" or b[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a RIFF WAVE file")
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(b):
        cid = b[pos:pos + 4]
        size = struct.unpack("<I", b[pos + 4:pos + 8])[0]
        body = b[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
            if fmt[0] == 0xFFFE and body[24:40] == FLOAT_SUBTYPE:
                fmt = (3,) + fmt[1:]
        elif cid == b"data":
            data = body
        pos += 8 + size + (size & 1)
    if fmt is None or data is None:
        raise ValueError(f"{path}: no fmt or data chunk")
    tag, n, rate, _, _, bits = fmt
    if tag != 3 or bits != 32:
        raise ValueError(f"{path}: not 32-bit float (format {tag}, {bits} bits)")
    a = array.array("f")
    a.frombytes(data[:len(data) // (4 * n) * 4 * n])
    if sys.byteorder != "little":
        a.byteswap()
    return rate, [a[c::n] for c in range(n)]
