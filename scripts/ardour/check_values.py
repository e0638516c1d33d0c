#!/usr/bin/env python3
"""Compares the values values.lua sent through Ardour's host controls with the state each
LV2 instance saved in the session, and prints every value that did not arrive.

    check_values.py <values.lua output> <dsp.ttl of the bundle>
"""
import math
import re
import struct
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def decode_memory_block(text):
    """The framework's MemoryBlock base-64 text: "<size>.<chars>", six bits a character,
    least significant bits first."""
    size, chars = text.split(".", 1)
    size = int(size)
    value = 0
    for i, ch in enumerate(chars):
        value |= ALPHABET.index(ch) << (6 * i)
    return value.to_bytes((6 * len(chars) + 7) // 8, "little")[:size]


def state_values(blob):
    magic, size = struct.unpack_from("<II", blob)
    assert magic == 0x21324356, hex(magic)
    root = ET.fromstring(blob[8:8 + size].rstrip(b"\0").decode("utf-8"))
    tree = root if root.tag == "PARAMETERS" else root.find(".//PARAMETERS")
    # Direct children only: the A/B slots below hold snapshots of their own.
    return {p.get("id"): float(p.get("value")) for p in tree.findall("PARAM")}


out, ttl = sys.argv[1], sys.argv[2]
ttl_text = open(ttl).read()
label_to_id = {label: pid for pid, label in
               re.findall(r'^plug:(\w+)\n\ta lv2:Parameter ;\n\trdfs:label "([^"]*)"', ttl_text, re.M)}
# Choices, switches and whole numbers take the nearest step of what they are sent.
bodies = dict(re.findall(r'^plug:(\w+)\n(.*?) \.\n', ttl_text, re.M | re.S))
stepped = {pid for pid, body in bodies.items()
           if "lv2:enumeration" in body or "lv2:toggled" in body or "lv2:integer" in body}
# Continuous parameters snap to their own interval (0.1 dB, 0.5 %, ...): 1 % of the range.
tolerance = {}
for pid, body in bodies.items():
    lo, hi = re.search(r"lv2:minimum ([-\d.e]+)", body), re.search(r"lv2:maximum ([-\d.e]+)", body)
    if lo and hi:
        tolerance[pid] = 0.01 * (float(hi.group(1)) - float(lo.group(1)))


def arrived(pid, sent_value, saved):
    if saved is None:
        return False
    if pid in stepped:
        # A value half-way between two steps may go either way.
        return saved in (math.floor(sent_value), math.ceil(sent_value)) if sent_value % 1 == 0.5 \
            else saved == float(round(sent_value))
    return abs(saved - sent_value) <= max(1e-3 * abs(sent_value), tolerance.get(pid, 0.0))


sent, controls, session = {}, {}, None
for line in open(out):
    if line.startswith("SET "):
        _, i, rest = line.rstrip("\n").split(" ", 2)
        label, value = rest.rsplit(" ", 1)
        # Ardour names a property's control "property-<URI>"; the URI ends in the identifier.
        pid = label.rsplit(":", 1)[1] if label.startswith("property-") else label_to_id[label]
        sent.setdefault(int(i), {})[pid] = float(value)
    elif line.startswith("CONTROLS "):
        m = re.match(r"CONTROLS (\d+) .* ports (\d+) properties (\d+)", line)
        controls[int(m.group(1))] = (int(m.group(2)), int(m.group(3)))
    elif line.startswith("SAVED "):
        session = Path(line.split()[1])

doc = ET.parse(next(session.glob("*.ardour"))).getroot()
missing = 0
tracks = [r for r in doc.iter("Route") if any(p.get("type") == "lv2" for p in r.iter("Processor"))]
for index, route in enumerate(tracks, 1):
    proc = next(p for p in route.iter("Processor") if p.get("type") == "lv2")
    state_dir = proc.find("lv2").get("state-dir")
    ttl_text = (session / "plugins" / proc.get("id") / state_dir / "state.ttl").read_text()
    blob = decode_memory_block(re.search(r':StateString> "([^"]+)"', ttl_text).group(1))
    have = state_values(blob)
    wrong = [(pid, v, have.get(pid)) for pid, v in sent.get(index, {}).items() if not arrived(pid, v, have.get(pid))]
    missing += len(wrong)
    ports, props = controls.get(index, (0, 0))
    print("instance %2d: %d ports, %d properties, %d sent, %d not arrived %s" %
          (index, ports, props, len(sent.get(index, {})), len(wrong), wrong[:4]))
print("TOTAL not arrived: %d" % missing)
