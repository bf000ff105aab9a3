#!/usr/bin/env python3
"""Writes the seed corpus of startup_fuzz: peers that answer as a 20V Turbo
ECU would, and as the faulty ones do. Run it again after changing the input
format of the fuzz target; the files it writes are kept in the repository."""
import os

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "startup")
ID = [0x55, 0x01, 0x8A, 0x20, 0x00, 0x10]


def answer(delay_100ms, *data):
    """One answer: the control byte, then its bytes."""
    assert len(data) <= 7 and delay_100ms < 32
    return bytes([(delay_100ms << 3) | len(data), *data])


def comp(b):
    return 0xFF - b


def session(blocks, id_response=ID, acks=True):
    out = answer(20, 0x10, *id_response)          # echo after 2 s at 5 baud, ID response
    first = True
    for block in blocks:
        out += answer(0, comp(id_response[2]) if first else 0x03, block[0])
        first = False
        for i in range(1, len(block)):             # complement of the byte before
            out += answer(0, comp(block[i - 1]), *([block[i]]))
        if not acks:
            continue
        counter = (block[1] + 1) & 0xFF
        out += answer(0, 0x03, 0xFC) + answer(0, counter, comp(counter)) + answer(0, 0x09, 0xF6)
    return out


def ident(counter, text):
    data = list(text.encode("ascii"))
    return [len(data) + 3, counter, 0xF6, *data, 0x03]


seeds = {
    "normal": session([ident(1, "DV-20VT-0417"), ident(3, "20V TURBO   "), ident(5, "SIM REV 03"),
                       [0x03, 7, 0x09, 0x03]]),
    "silent-after-id": answer(20, 0x10, *ID),
    "short-id": answer(20, 0x10, *ID[:4]),
    "no-echo": answer(0) + answer(0, *ID),
    "long-block": session([ident(1, "DV-20VT-0417-LONG"), ident(3, "20V TURBO   ")]),
    "negative-length": session([[0x8F, 1, 0xF6, 0x41, 0x03]]),
    "empty-blocks": session([[0x03, c, 0x09, 0x03] for c in range(1, 80, 2)]),
    "lengths-1-2": session([[0x01, 0x03], [0x02, 0x05, 0x03]]),
    "late-bytes": answer(25, 0x10, *ID) + answer(21, 0x75, 0x0F),
    "empty": b"",
}

os.makedirs(HERE, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
