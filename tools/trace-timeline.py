#!/usr/bin/env python3
"""Draws the board's trace-event JSON (orvane-sim --trace-json, trace json FILE)
as an SVG timeline: one lane per thread, a box for each sleep labelled with the
pause the code asked for, a tick for each write, property, uevent, service
change and program run, numbered in groups, and below the lanes the list of
what each group wrote, in order.

    tools/trace-timeline.py TRACE.json OUT.svg [--title TEXT] [--full] [--all]

By default the picture spans the first to the last tick (sleeps reaching
beyond are cut at its edges); --full spans every operation. --all also draws
opens, reads, closes and the other look-ups, as short grey ticks.

Standard library only.
"""

import argparse
import json
import math
import sys
from xml.sax.saxutils import escape

# What a tick stands for, and its colour.
KINDS = {
    "WRITE": "#1f5fbf",
    "PROPERTY_SET": "#2e8b57",
    "UEVENT": "#e07b00",
    "SERVICE": "#8e44ad",
    "EXEC": "#c0392b",
    "TRUNCATE": "#1f5fbf",
    "FLASH_UNERASED_WRITE": "#c0392b",
}
MINOR_COLOUR = "#b0b0b0"
SLEEP_FILL = "#dfe7f2"
SLEEP_STROKE = "#7d93b2"

WIDTH = 1400
LEFT = 200       # the lane labels
RIGHT = 30
TOP = 70
LANE = 54
FONT = "DejaVu Sans, Verdana, sans-serif"
MONO = "DejaVu Sans Mono, Menlo, monospace"
CHAR = 6.2       # width of a character at 11 px, near enough
LIST_LINE = 15
GROUP_GAP_PX = 7  # ticks closer than this share a number


def text_of(args, key):
    """The value as text; bytes that are no text (not UTF-8, or holding
    control characters other than a line end or tab) by their count."""
    if key + "_hex" in args:
        return "<%d bytes>" % (len(args[key + "_hex"]) // 2)
    value = args.get(key, "")
    if any(ord(c) < 0x20 and c not in "\n\t" for c in value):
        return "<%d bytes>" % len(value.encode("utf-8"))
    return value


def shown(value, limit):
    value = value.replace("\n", "\u21b5").replace("\t", " ")
    value = "".join(c if c.isprintable() else "\u00b7" for c in value)
    return value if len(value) <= limit else value[: limit - 1] + "\u2026"


def describe(event):
    args = event.get("args", {})
    name = event["name"]
    path = text_of(args, "path")
    data = text_of(args, "data")
    if name == "WRITE":
        line = "%s = %s" % (path, shown(data.rstrip("\n"), 48))
        if args.get("result", 0) < 0:
            line += "  (failed, errno %s)" % args.get("errno")
        return line
    if name == "PROPERTY_SET":
        return "setprop %s %s" % (path, shown(data, 40))
    if name == "SERVICE":
        return "service %s %s" % (path, data)
    if name == "UEVENT":
        return "uevent %s" % path
    if name == "EXEC":
        return "run %s" % shown(data.replace("\0", " ").strip(), 60)
    return "%s %s" % (name.lower(), path)


def nice_step(span_ms, target=10):
    raw = span_ms / target
    power = 10 ** math.floor(math.log10(raw)) if raw > 0 else 1
    for factor in (1, 2, 5, 10):
        if raw <= factor * power:
            return factor * power
    return 10 * power


def fmt_ms(value):
    return ("%.3f" % value).rstrip("0").rstrip(".")


def load(path):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    names, operations = {}, []
    for event in doc.get("traceEvents", []):
        if event.get("ph") == "M":
            if event.get("name") == "thread_name":
                names[event["tid"]] = event["args"]["name"]
        else:
            operations.append(event)
    return names, operations


def render(names, operations, title, full, everything):
    ticks = [e for e in operations if e["name"] in KINDS]
    sleeps = [e for e in operations if e.get("ph") == "X"]
    minor = [e for e in operations if e["name"] not in KINDS and e.get("ph") != "X"] if everything else []
    drawn = ticks + sleeps + minor
    if not drawn:
        raise SystemExit("trace-timeline: nothing to draw")
    if full or not ticks:
        start = min(e["ts"] for e in drawn)
        end = max(e["ts"] + e.get("dur", 0) for e in drawn)
        origin = start
    else:
        start = min(e["ts"] for e in ticks)
        end = max(e["ts"] for e in ticks)
        origin = start
        margin = max((end - start) * 0.04, 500)
        start, end = start - margin, end + margin
    span = max(end - start, 1)
    chart = WIDTH - LEFT - RIGHT

    def x_of(ts):
        return LEFT + (ts - start) * chart / span

    def inside(e):
        return e["ts"] + e.get("dur", 0) >= start and e["ts"] <= end

    # Lanes: the threads with something in the window, by first appearance.
    lanes = []
    for e in sorted((e for e in drawn if inside(e)), key=lambda e: e["ts"]):
        if e["tid"] not in lanes:
            lanes.append(e["tid"])
    lane_y = {tid: TOP + i * LANE for i, tid in enumerate(lanes)}
    chart_bottom = TOP + len(lanes) * LANE

    # Groups of ticks: per lane, ticks closer than a few pixels share a
    # number; numbers run in time order over all lanes.
    groups = []
    last = {}
    for e in sorted((e for e in ticks if inside(e)), key=lambda e: e["ts"]):
        x = x_of(e["ts"])
        group = last.get(e["tid"])
        if group is not None and x - group["x_end"] < GROUP_GAP_PX:
            group["events"].append(e)
            group["x_end"] = x
        else:
            group = {"tid": e["tid"], "x": x, "x_end": x, "events": [e]}
            groups.append(group)
            last[e["tid"]] = group
    for number, group in enumerate(groups, 1):
        group["number"] = number

    # The list under the chart: one line per tick, grouped.
    lines = []
    for group in groups:
        for i, e in enumerate(group["events"]):
            lines.append((group["number"] if i == 0 else None, e))
    columns = 2 if len(lines) > 40 else 1
    rows = math.ceil(len(lines) / columns)
    axis_y = chart_bottom + 8
    list_top = axis_y + 66
    height = list_top + rows * LIST_LINE + 30

    out = []
    add = out.append
    add('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
        'font-family="%s" font-size="11">' % (WIDTH, height, WIDTH, height, FONT))
    add('<rect width="100%" height="100%" fill="white"/>')
    writes = sum(1 for e in ticks if inside(e) and e["name"] == "WRITE")
    pauses = sum(1 for e in sleeps if inside(e))
    add('<text x="20" y="28" font-size="17" font-weight="bold">%s</text>' % escape(title))
    add('<text x="20" y="48" fill="#555">%d writes and %d pauses over %s ms; boxes: sleeps, labelled with the '
        'pause asked for; ticks: writes (blue), properties (green), uevents (orange), services (purple), '
        'programs (red)</text>' % (writes, pauses, fmt_ms(span / 1000)))

    # Lanes and their labels.
    for i, tid in enumerate(lanes):
        y = lane_y[tid]
        if i % 2 == 0:
            add('<rect x="%d" y="%d" width="%d" height="%d" fill="#f6f7f9"/>' % (LEFT, y, chart, LANE))
        add('<text x="%d" y="%d" text-anchor="end" font-weight="bold">%s</text>'
            % (LEFT - 10, y + LANE / 2, escape(names.get(tid, "?"))))
        add('<text x="%d" y="%d" text-anchor="end" fill="#777" font-size="10">thread %d</text>'
            % (LEFT - 10, y + LANE / 2 + 13, tid))

    # The time axis, in ms from the first tick.
    step = nice_step(span / 1000)
    k = math.ceil((start - origin) / 1000 / step)
    while origin + k * step * 1000 <= end:
        x = x_of(origin + k * step * 1000)
        add('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#e3e3e3"/>' % (x, TOP, x, chart_bottom))
        add('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#444"/>' % (x, axis_y, x, axis_y + 5))
        add('<text x="%.1f" y="%d" text-anchor="middle">%s</text>' % (x, axis_y + 18, fmt_ms(k * step)))
        k += 1
    add('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#444"/>' % (LEFT, axis_y, LEFT + chart, axis_y))
    add('<text x="%d" y="%d" text-anchor="middle" fill="#555">ms from the first tick</text>'
        % (LEFT + chart / 2, axis_y + 34))

    # Sleeps: boxes, cut at the picture's edges, with the pause asked for.
    label_end = {}
    for e in sorted((e for e in sleeps if inside(e)), key=lambda e: e["ts"]):
        y = lane_y[e["tid"]] + LANE / 2
        x1 = max(x_of(e["ts"]), LEFT)
        x2 = min(x_of(e["ts"] + e.get("dur", 0)), LEFT + chart)
        w = max(x2 - x1, 1)
        asked = e.get("args", {}).get("asked_us", e.get("dur", 0))
        label = "%s ms" % fmt_ms(asked / 1000)
        add('<rect x="%.1f" y="%.1f" width="%.1f" height="16" fill="%s" stroke="%s" stroke-width="0.8">'
            '<title>sleep %s (%s ms real)</title></rect>'
            % (x1, y - 8, w, SLEEP_FILL, SLEEP_STROKE, label, fmt_ms(e.get("dur", 0) / 1000)))
        if w >= len(label) * CHAR * 0.85 + 4:
            add('<text x="%.1f" y="%.1f" text-anchor="middle" font-size="10" fill="#34495e">%s</text>'
                % (x1 + w / 2, y + 4, label))
        elif x1 >= label_end.get(e["tid"], 0):
            add('<text x="%.1f" y="%.1f" font-size="9" fill="#34495e">%s</text>' % (x1, y + 19, label))
            label_end[e["tid"]] = x1 + len(label) * 5.6 + 8

    # The other look-ups, faint.
    for e in minor:
        if not inside(e):
            continue
        x = x_of(e["ts"])
        y = lane_y[e["tid"]] + LANE / 2
        add('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="%s" stroke-width="0.7"/>'
            % (x, y - 5, x, y + 5, MINOR_COLOUR))

    # Ticks and their group numbers.
    number_end = {}
    for group in groups:
        y = lane_y[group["tid"]] + LANE / 2
        for e in group["events"]:
            x = x_of(e["ts"])
            add('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="%s" stroke-width="1.3">'
                '<title>%s</title></line>'
                % (x, y - 12, x, y + 12, KINDS[e["name"]], escape(describe(e))))
        x = group["x"]
        if x >= number_end.get(group["tid"], 0):
            add('<text x="%.1f" y="%.1f" font-size="10" font-weight="bold" fill="#222">%d</text>'
                % (x + 1, y - 15, group["number"]))
            number_end[group["tid"]] = x + len(str(group["number"])) * CHAR + 2

    # The list: what each numbered group did, in order.
    add('<text x="20" y="%d" font-weight="bold">In order (number: group on the lanes above; '
        '+ms from the first tick)</text>' % (list_top - 14))
    column_width = (WIDTH - 40) / columns
    limit = int((column_width - 200) / CHAR)
    for i, (number, e) in enumerate(lines):
        column, row = divmod(i, rows)
        x = 20 + column * column_width
        y = list_top + row * LIST_LINE
        if number is not None:
            add('<text x="%.1f" y="%d" font-weight="bold">%d</text>' % (x, y, number))
        add('<text x="%.1f" y="%d" fill="#555" font-family="%s" font-size="10">+%s</text>'
            % (x + 28, y, MONO, "%.1f" % ((e["ts"] - origin) / 1000)))
        add('<text x="%.1f" y="%d" fill="#555">%s</text>' % (x + 95, y, escape(shown(names.get(e["tid"], "?"), 16))))
        add('<text x="%.1f" y="%d" fill="%s" font-family="%s" font-size="10">%s</text>'
            % (x + 195, y, KINDS[e["name"]], MONO, escape(shown(describe(e), limit))))
    add("</svg>")
    return "\n".join(out) + "\n"


def main(argv):
    parser = argparse.ArgumentParser(description="The board's trace-event JSON as an SVG timeline.")
    parser.add_argument("trace", help="trace-event JSON from orvane-sim")
    parser.add_argument("svg", help="the SVG to write")
    parser.add_argument("--title", default="orvane-sim board operations")
    parser.add_argument("--full", action="store_true", help="span every operation, not just the ticks")
    parser.add_argument("--all", action="store_true", help="also draw opens, reads, closes and look-ups")
    options = parser.parse_args(argv)
    names, operations = load(options.trace)
    svg = render(names, operations, options.title, options.full, options.all)
    with open(options.svg, "w", encoding="utf-8") as f:
        f.write(svg)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
