#!/usr/bin/env python3
"""Writes the hand-made seed inputs of every fuzzer into fuzz/corpus/<fuzzer>/.

The input layouts are described at the top of each fuzz_<name>.cpp. Run again after changing a
layout; crash reproducers that became regression seeds live beside these and are kept.
"""
import pathlib
import struct

ROOT = pathlib.Path(__file__).resolve().parent / "corpus"


def write(target, name, data):
    folder = ROOT / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


# ---- fuzz_state: flags, read/write pattern, [repeat count], text
def state(name, text, pattern=(254,), repeat=None, chunked_save=False, flushed=False):
    flags = (len(pattern) - 1) | (8 if repeat is not None else 0) | (16 if chunked_save else 0)
    flags |= 32 if flushed else 0
    head = bytes([flags]) + bytes(pattern) + (bytes([repeat]) if repeat is not None else b"")
    write("fuzz_state", name, head + text)


DEFAULTS = b"0=2\n1=0\n2=30\n3=0\n4=0\n"
state("defaults", DEFAULTS)
state("defaults_crlf", DEFAULTS.replace(b"\n", b"\r\n"))
state("decay_clamped", b"0=5")
state("one_byte_reads", b"0=3.7999999999999998\n1=2.6\n2=nan\n3=inf\n4=-1e400\n", pattern=(1,))
state("short_reads_then_error", b"2=55\n4=-6\n0=1.5\n", pattern=(3, 7, 255))
state("empty_key_and_words", b"=3\n0=abc\n 1=+2\n1=2 (200 Hz)\n-1=4\n5=1\n4294967296=3\n")
state("no_equals_garbage", bytes(range(256)))
state("nul_inside_line", b"2=4\x005\n3=1\x00\n")
state("chunked_save", b"0=2.5\n3=12.5\n", pattern=(5, 1, 2), chunked_save=True)
state("save_refused", b"4=24\n", pattern=(9, 0), chunked_save=True)
state("save_error", b"4=-24\n", pattern=(254, 3, 255), chunked_save=True)
state("exactly_limit", b"0=2\n" * 16 + b"#" * 192, repeat=255)  # 256 bytes x 256 = 65536
state("over_limit", b"0=2\n" * 16 + b"#" * 193, repeat=255)  # 65792 bytes
state("hex_and_exponents", b"0=0x1.8p1\n2=1e2\n3=.5e3\n4=-0\n1=-0\n")
# Regression: with denormals flushed, a negative denormal passed the clamp and was stored below a
# minimum of zero.
DENORMALS = b"1=-4.9406564584124654e-324\n2=-1e-310\n3=-2.5e-320\n4=1e-310\n"
state("denormals", DENORMALS)
state("denormals_flushed", DENORMALS, flushed=True)

# ---- fuzz_params: id pick, u16 capacity, direction, payload
def params(name, pid, capacity, to_value, payload):
    write("fuzz_params", name, bytes([pid]) + struct.pack("<H", capacity) + bytes([1 if to_value else 0]) + payload)


for pid in range(5):
    params(f"v2t_{pid}_mid", pid, 256, False, struct.pack("<d", [2.0, 1.6, 30.0, 12.5, -6.0][pid]))
params("v2t_decay_short", 0, 7, False, struct.pack("<d", 3.8))
params("v2t_decay_huge", 0, 300, False, struct.pack("<d", 1e308))
params("v2t_mix_nan", 2, 4, False, struct.pack("<d", float("nan")))
params("v2t_out_inf", 4, 1, False, struct.pack("<d", float("-inf")))
params("v2t_bass_neg", 1, 0, False, struct.pack("<d", -3.0))
params("v2t_bad_id", 5, 64, False, struct.pack("<d", 1.0))
params("v2t_max_id", 255, 64, False, struct.pack("<d", 1.0))
params("t2v_step", 1, 0, True, b"3 (400 Hz) boosted")
params("t2v_step_number", 1, 0, True, b"2")
params("t2v_step_word", 1, 0, True, b"off")
params("t2v_number", 2, 0, True, b"  150 %")
params("t2v_empty", 0, 0, True, b"")
params("t2v_nul_inside", 3, 0, True, b"12\x0034")
params("t2v_nan_payload", 4, 0, True, b"nan(0x123)")
params("t2v_bad_id", 6, 0, True, b"1")

# ---- fuzz_events: flags, u16 frames, in layout, out layout, count, events, samples
CORE_VALUE, SPACE_U16, SPACE_ONE = 0, 2, 3
T_VALUE, T_U16, T_MOD = 0, 2, 3


def layout(buffers, channels, kind):
    return buffers | (channels << 2) | (kind << 4)


def event(param, value, space=CORE_VALUE, type_=T_VALUE, declared=None, time=0, space_id=None, type_id=None):
    shape = space | (type_ << 2) | (16 if declared is not None else 0) | 32
    out = bytes([shape])
    if space == SPACE_U16:
        out += struct.pack("<H", space_id)
    if type_ == T_U16:
        out += struct.pack("<H", type_id)
    if declared is not None:
        out += struct.pack("<H", declared)
    out += struct.pack("<I", time) + bytes([param]) + struct.pack("<d", value)
    return out


def events(name, evs, flags=0, frames=64, inl=layout(1, 2, 0), outl=layout(1, 2, 0), samples=b""):
    data = bytes([flags]) + struct.pack("<HBBB", frames, inl, outl, len(evs)) + b"".join(evs) + samples
    write("fuzz_events", name, data)


events("no_events", [])
events("mix_clamped", [event(2, 500.0)])
events("all_params", [event(0, 3.8), event(1, 2.6), event(2, 50.0), event(3, 200.0), event(4, -24.0)])
events("non_finite_skipped", [event(2, float("nan")), event(3, float("inf")), event(4, float("-inf"))])
events("foreign_space_and_id", [event(2, 80.0, space=SPACE_ONE), event(5, 1.0), event(2, 90.0, space=SPACE_U16, space_id=7)])
events("modulation_ignored", [event(2, 10.0, type_=T_MOD), event(0, 1.0, type_=T_U16, type_id=9)])
events("short_declared_size", [event(2, 70.0, declared=20), event(3, 50.0, declared=0)])
# Regression: the callback flushes denormals, under which a negative denormal passed the clamp and
# was stored below a minimum of zero.
events("negative_denormals", [event(1, -5e-324), event(2, -1e-310), event(3, -2.5e-320), event(4, 1e-310)])
events("huge_times", [event(4, 6.0, time=0xFFFFFFFF), event(4, -6.0, time=0x80000000)])
events("later_wins", [event(1, 1.0), event(1, 3.0), event(1, 2.0)])
events("no_lists", [event(2, 99.0)], flags=2 | 4)
events("refused_pushes", [event(2, 12.0)], flags=8)
events("mono_64bit_out", [event(2, 40.0)], outl=layout(1, 1, 1))
events("three_out_channels_two_buffers", [], outl=layout(2, 3, 0))
events("no_sample_arrays", [], inl=layout(1, 2, 2), outl=layout(1, 2, 2))
events("no_buffers", [event(0, 2.5)], inl=layout(0, 0, 0), outl=layout(0, 0, 0))
events("zero_frames", [event(3, 20.0)], frames=0)
events("long_block", [], frames=4096)
events("active_noise", [event(2, 100.0), event(4, 24.0)], flags=1, frames=512,
       samples=bytes((i * 37) & 0xFF for i in range(97)))
events("active_long_block", [event(0, 1.0)], flags=1, frames=3000, inl=layout(1, 1, 1), outl=layout(1, 1, 0),
       samples=b"\x7f\x80\x00\x10")


# ---- fuzz_ports: start, count, requests
def ports(name, start, requests, count=None):
    body = b"".join(requests)
    write("fuzz_ports", name, bytes([start, len(requests) if count is None else count]) + body)


def req(is_input, index=0, channels=2, type_=0, text=None, details=False):
    index_pick = {0: 0, 1: 2}.get(index, 3)
    chan_pick = {1: 0, 2: 1, 3: 3}.get(channels, 2)
    type_pick = 7 if text is not None else type_
    shape = int(is_input) | (index_pick << 1) | (chan_pick << 3) | (type_pick << 5)
    shape |= 8 if details else 0
    out = bytes([shape])
    if index_pick == 3:
        out += struct.pack("<I", index)
    if chan_pick == 2:
        out += struct.pack("<I", channels)
    if text is not None:
        out += bytes([len(text)]) + text
    return out


NULL, MONO, STEREO = 0, 1, 2
ports("mono_in", 0, [req(True, channels=1, type_=MONO)])
ports("mono_in_then_bad_out", 0, [req(True, channels=1, type_=MONO), req(False, channels=3)])
ports("mono_with_stereo_type", 0, [req(True, channels=1, type_=STEREO)])
ports("stereo_no_type", 3, [req(True, channels=2, type_=NULL), req(False, channels=2, type_=NULL)])
ports("wrong_index", 0, [req(False, index=1, channels=1)])
ports("huge_index_and_count", 0, [req(True, index=0xFFFFFFFF, channels=0x7FFFFFFF)])
ports("zero_channels", 1, [req(False, channels=0)])
ports("typed_text", 0, [req(True, channels=1, text=b"mono"), req(False, channels=2, text=b"stereo\x00x")])
ports("last_wins", 0, [req(True, channels=1), req(True, channels=2), req(True, channels=1, details=True)])
ports("empty_list", 3, [])
ports("null_array", 3, [], count=255)
