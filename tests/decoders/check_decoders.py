"""Writes an example algorithm's file with vertulan-cli and reads it with the
decoder its users have: a pcap capture with tshark (or tcpdump) checking every
IPv4 header checksum, a WAV file with Python's `wave` module, CCSDS space
packets with a reader written here from the primary header's layout, which
also checks each packet's CRC.

    python3 check_decoders.py --cli VERTULAN_CLI --examples DIR --work DIR CASE
    python3 check_decoders.py --file FILE CASE     (reads a file made otherwise)

CASE is udp_capture, ccsds_packets, wav_ramp, pcap_time (a little-endian
capture with a carrying time and big-endian network fields) or ccsds_bits
(space packets whose primary header is made of bit fields). The exit status is 0 when the
decoder accepts every frame and 1 when it does not (or the program finds a
problem in the example).
"""
import argparse
from decimal import Decimal
import os
import shutil
import struct
import subprocess
import sys
import wave


class Rejected(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise Rejected(what)


# ------------------------------------------------------------- the program


def generate(cli, algorithm, output, options):
    """The file of `algorithm`, which check finds nothing wrong with."""
    check = subprocess.run([cli, "check", algorithm], capture_output=True, text=True)
    problems = [line for line in check.stderr.splitlines() if line.strip()]
    expect(not problems, "check finds problems in %s:\n%s" % (algorithm, "\n".join(problems)))
    run = subprocess.run([cli, "generate", algorithm, "-o", output, "--seed", "1"] + options,
                         capture_output=True, text=True)
    if run.returncode != 0:
        raise Rejected("generate failed (%d):\n%s" % (run.returncode, run.stderr))
    return output


# ------------------------------------------------------------- pcap


def tool_output(command):
    run = subprocess.run(command, capture_output=True, text=True)
    noise = ('Running as user "root"',)
    errors = [line for line in run.stderr.splitlines() if line.strip() and not line.startswith(noise)]
    expect(run.returncode == 0 and not errors, "%s failed (%d):\n%s" % (command[0], run.returncode, run.stderr))
    return run.stdout


def read_capture(path):
    """Every frame of the capture as tshark (or else tcpdump) reads it, with
    the IPv4 header checksums checked."""
    with open(path, "rb") as f:
        data = f.read()
    expect(len(data) >= 24 and data[:4] == bytes.fromhex("a1b2c3d4"), "not a big-endian pcap capture")
    frames = 100
    if shutil.which("tshark"):
        lines = tool_output(["tshark", "-r", path, "-n", "-o", "ip.check_checksum:TRUE", "-T", "fields",
                             "-E", "separator=|", "-e", "frame.protocols", "-e", "ip.id", "-e", "ip.checksum.status",
                             "-e", "ip.len", "-e", "udp.length", "-e", "frame.len", "-e", "frame.time_epoch",
                             "-e", "_ws.expert.message"]).splitlines()
        expect(len(lines) == frames, "tshark reads %d frames, not %d" % (len(lines), frames))
        for k, line in enumerate(lines):
            protocols, ident, status, ip_len, udp_len, frame_len, time, expert = line.split("|")
            where = "frame %d: " % (k + 1)
            expect(protocols == "eth:ethertype:ip:udp:data", where + "protocols " + protocols)
            expect(status == "1", where + "IPv4 header checksum status %r (1 is good)" % status)
            expect(not expert, where + "tshark says " + expert)
            expect(int(ident, 16) == k + 1, where + "identification %s" % ident)
            expect(int(ip_len) == int(frame_len) - 14, where + "IPv4 total length %s of a frame of %s" % (ip_len, frame_len))
            expect(int(udp_len) == int(ip_len) - 20, where + "UDP length %s in an IPv4 length %s" % (udp_len, ip_len))
            expect(Decimal(time) == 1700000000 + k + Decimal(k * 10000) / 1000000, where + "time " + time)
        summary = tool_output(["tshark", "-r", path, "-n", "-o", "ip.check_checksum:TRUE", "-q", "-z", "expert"])
        expect("Errors" not in summary and "Warnings" not in summary, "tshark's expert information:\n" + summary)
        expect("bad checksum" not in summary.lower(), summary)
    elif shutil.which("tcpdump"):
        lines = [line for line in tool_output(["tcpdump", "-r", path, "-n", "-vvv"]).splitlines()
                 if "proto UDP" in line]
        expect(len(lines) == frames, "tcpdump reads %d IPv4 frames, not %d" % (len(lines), frames))
        for k, line in enumerate(lines):
            expect("bad cksum" not in line, "frame %d: %s" % (k + 1, line))
            expect(", id %d," % (k + 1) in line, "frame %d: identification in %s" % (k + 1, line))
    else:
        raise Rejected("neither tshark nor tcpdump is installed (scripts/install-deps.sh installs tshark)")


def read_little_endian_capture(path):
    """The capture of pcap_time.vrl: a little-endian pcap file whose records'
    time comes from one pair of carrying counters (seconds and microseconds of
    one time in steps of 10 ms from 1700000000.999), and whose Ethernet, IPv4
    and UDP fields and payload counter are big-endian blocks of their own."""
    with open(path, "rb") as f:
        data = f.read()
    expect(len(data) >= 24 and data[:4] == bytes.fromhex("d4c3b2a1"), "not a little-endian pcap capture")
    frames = 100
    # The record headers as the file holds them: the time carries at 10^6 microseconds.
    at = 24
    for k in range(frames):
        seconds, micros, captured, original = struct.unpack_from("<IIII", data, at)
        total = 1700000000999000 + k * 10000
        expect((seconds, micros) == (total // 1000000, total % 1000000),
               "record %d: time %d.%06d, not %d.%06d" % (k + 1, seconds, micros, total // 1000000, total % 1000000))
        expect(captured == original == 48, "record %d: lengths %d, %d" % (k + 1, captured, original))
        at += 16 + captured
    expect(at == len(data), "%d bytes after the records" % (len(data) - at))
    if shutil.which("tshark"):
        lines = tool_output(["tshark", "-r", path, "-n", "-o", "ip.check_checksum:TRUE", "-T", "fields",
                             "-E", "separator=|", "-e", "frame.protocols", "-e", "ip.id", "-e", "ip.checksum.status",
                             "-e", "ip.len", "-e", "udp.srcport", "-e", "udp.dstport", "-e", "udp.length",
                             "-e", "frame.time_epoch", "-e", "data.data", "-e", "_ws.expert.message"]).splitlines()
        expect(len(lines) == frames, "tshark reads %d frames, not %d" % (len(lines), frames))
        for k, line in enumerate(lines):
            protocols, ident, status, ip_len, src, dst, udp_len, time, payload, expert = line.split("|")
            where = "frame %d: " % (k + 1)
            expect(protocols == "eth:ethertype:ip:udp:data", where + "protocols " + protocols)
            expect(status == "1", where + "IPv4 header checksum status %r (1 is good)" % status)
            expect(not expert, where + "tshark says " + expert)
            expect(int(ident, 16) == 1 and ip_len == "34", where + "identification %s, length %s" % (ident, ip_len))
            expect((src, dst, udp_len) == ("50000", "50001", "14"), where + "UDP %s -> %s, %s" % (src, dst, udp_len))
            expect(Decimal(time) == Decimal("1700000000.999") + Decimal(k) / 100, where + "time " + time)
            expect(len(payload) == 12 and int(payload[:8], 16) == k, where + "payload " + payload)
        summary = tool_output(["tshark", "-r", path, "-n", "-o", "ip.check_checksum:TRUE", "-q", "-z", "expert"])
        expect("Errors" not in summary and "Warnings" not in summary, "tshark's expert information:\n" + summary)
    elif shutil.which("tcpdump"):
        lines = [line for line in tool_output(["tcpdump", "-r", path, "-n", "-vvv", "--time-stamp-precision=micro",
                                               "-tt"]).splitlines() if "proto UDP" in line]
        expect(len(lines) == frames, "tcpdump reads %d IPv4 frames, not %d" % (len(lines), frames))
        for k, line in enumerate(lines):
            expect("bad cksum" not in line, "frame %d: %s" % (k + 1, line))
            total = 1700000000999000 + k * 10000
            expect(line.startswith("%d.%06d " % (total // 1000000, total % 1000000)), "frame %d: %s" % (k + 1, line))
    else:
        raise Rejected("neither tshark nor tcpdump is installed (scripts/install-deps.sh installs tshark)")


# ------------------------------------------------------------- CCSDS


def crc16_ccitt(data):
    """The packet error control of CCSDS and ECSS: x^16 + x^12 + x^5 + 1 from all ones."""
    reg = 0xFFFF
    for byte in data:
        reg ^= byte << 8
        for _ in range(8):
            reg = ((reg << 1) ^ 0x1021) if reg & 0x8000 else reg << 1
            reg &= 0xFFFF
    return reg


def read_space_packets(path):
    """Space packets one after the other: the primary header (3 bits of version
    0, the type, the secondary header flag, an 11-bit APID; 2 bits of sequence
    flags, a 14-bit sequence count; the packet data length, the data field's
    octets minus 1), then the data field, whose last two octets are the CRC."""
    with open(path, "rb") as f:
        data = f.read()
    at, count = 0, 0
    while at < len(data):
        where = "packet %d at %d: " % (count, at)
        expect(len(data) - at >= 7, where + "no room for a primary header and data")
        word1, word2, length = struct.unpack_from(">HHH", data, at)
        version, kind, secondary, apid = word1 >> 13, (word1 >> 12) & 1, (word1 >> 11) & 1, word1 & 0x7FF
        flags, sequence = word2 >> 14, word2 & 0x3FFF
        expect(version == 0, where + "version %d" % version)
        expect(kind == 0 and secondary == 1 and apid == 0x123, where + "type %d, flag %d, APID %#x" % (kind, secondary, apid))
        expect(flags == 3, where + "sequence flags %d (3: unsegmented)" % flags)
        expect(sequence == count % 16384, where + "sequence count %d" % sequence)
        end = at + 6 + length + 1
        expect(end <= len(data), where + "data length %d runs past the end of the file" % length)
        packet = data[at:end]
        (crc,) = struct.unpack_from(">H", packet, len(packet) - 2)
        expect(crc == crc16_ccitt(packet[:-2]), where + "CRC %04X, computed %04X" % (crc, crc16_ccitt(packet[:-2])))
        (seconds,) = struct.unpack_from(">I", packet, 6)
        expect(seconds == 1000 + count, where + "time %d" % seconds)
        at, count = end, count + 1
    expect(count == 50, "%d packets, not 50" % count)


def read_bit_packets(path):
    """The packets of ccsds_bits.vrl, written in the default (little-endian)
    order: a primary header of bit fields (version 0, type 0, secondary
    header flag 1, APID 0x123, sequence flags 3, a 14-bit sequence count from
    16370 that wraps at 16384), the data length 13 and a data field of a
    big-endian time code and five big-endian measurements."""
    with open(path, "rb") as f:
        data = f.read()
    at, count = 0, 0
    while at < len(data):
        where = "packet %d at %d: " % (count, at)
        expect(len(data) - at >= 6, where + "no room for a primary header")
        word1, word2, length = struct.unpack_from(">HHH", data, at)
        version, kind, secondary, apid = word1 >> 13, (word1 >> 12) & 1, (word1 >> 11) & 1, word1 & 0x7FF
        flags, sequence = word2 >> 14, word2 & 0x3FFF
        expect(version == 0 and kind == 0 and secondary == 1 and apid == 0x123,
               where + "version %d, type %d, flag %d, APID %#x" % (version, kind, secondary, apid))
        expect(flags == 3, where + "sequence flags %d (3: unsegmented)" % flags)
        expect(sequence == (16370 + count) % 16384, where + "sequence count %d" % sequence)
        expect(length == 13, where + "data length %d" % length)
        end = at + 6 + length + 1
        expect(end <= len(data), where + "data length %d runs past the end of the file" % length)
        seconds, *samples = struct.unpack_from(">I5h", data, at + 6)
        expect(seconds == 1000 + count, where + "time %d" % seconds)
        expect(samples == [-100, -50, 0, 50, 100], where + "measurements %s" % samples)
        at, count = end, count + 1
    expect(count == 50, "%d packets, not 50" % count)


# ------------------------------------------------------------- WAV


def read_wave(path):
    with open(path, "rb") as f:
        data = f.read()
    expect(data[:4] == b"RIFF" and data[8:12] == b"WAVE", "no RIFF WAVE header")
    (riff,) = struct.unpack_from("<I", data, 4)
    expect(riff == len(data) - 8, "RIFF size %d in a file of %d bytes" % (riff, len(data)))
    ramp = list(range(-32768, 32767, 64)) + [32767]
    try:
        with wave.open(path, "rb") as w:
            expect((w.getnchannels(), w.getsampwidth(), w.getframerate()) == (1, 2, 8000),
                   "format %s" % (w.getparams(),))
            expect(w.getnframes() == len(ramp), "%d frames, not %d" % (w.getnframes(), len(ramp)))
            frames = w.readframes(w.getnframes())
    except wave.Error as e:
        raise Rejected("wave: %s" % e)
    expect(list(struct.unpack("<%dh" % len(ramp), frames)) == ramp, "the samples are not the ramp")


CASES = {
    "udp_capture": (["--big-endian"], read_capture),
    "ccsds_packets": (["--big-endian"], read_space_packets),
    "wav_ramp": ([], read_wave),
    "pcap_time": ([], read_little_endian_capture),
    "ccsds_bits": ([], read_bit_packets),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--cli")
    parser.add_argument("--examples")
    parser.add_argument("--work")
    parser.add_argument("--file")
    a = parser.parse_args()
    options, read = CASES[a.case]
    try:
        path = a.file
        if not path:
            os.makedirs(a.work, exist_ok=True)
            path = generate(a.cli, os.path.join(a.examples, a.case + ".vrl"), os.path.join(a.work, a.case + ".bin"),
                            options)
        read(path)
    except Rejected as e:
        print("%s: %s" % (a.case, e))
        return 1
    print("%s: the decoder reads every frame" % a.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
