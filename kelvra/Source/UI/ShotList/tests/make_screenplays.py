#!/usr/bin/env python3
"""Writes the screenplay files the shot list's tests import, into the folder
given: a valid script of N scenes (scenes.pltx), the same with scene 2
changed (changed.pltx) and with scene 3 gone (dropped.pltx), and the
damaged ones: malformed XML, version 2.0, scenes without object ids, two
comment streams and an object id of 2,000 characters.

    make_screenplays.py FOLDER [SCENES]
    make_screenplays.py --one FILE SCENES     (one valid script, for benchmarks)
"""

import os
import sys
from xml.sax.saxutils import escape, quoteattr

PLACES = ["KITCHEN", "YARD", "PIER", "HALLWAY", "ROOF", "CAR", "OFFICE", "BEACH"]


def scene(number, object_id, place=None, with_id=True, numbered=True):
    place = place or PLACES[number % len(PLACES)]
    heading = "INT. %s - NIGHT" % place if number % 2 else "EXT. %s - DAY" % place
    pid = " objID=%s" % quoteattr(object_id) if with_id else ""
    return (
        '        <scene objID="sc%d"%s>\n'
        '          <paragraph%s element="SceneHeading" shotDuration="00:00:%02d">'
        "<textRun>%s</textRun></paragraph>\n"
        '          <paragraph element="Action"><textRun>%s</textRun></paragraph>\n'
        '          <paragraph element="Character"><textRun>ANNA</textRun></paragraph>\n'
        '          <paragraph element="Dialog"><textRun>Line %d.</textRun></paragraph>\n'
        "        </scene>\n" % (number, ' sceneNumber="%d"' % number if numbered else "", pid, number % 60, escape(heading),
                                escape("Action of scene %d." % number), number))


def document(body, comments=(), version="1.0"):
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n',
             '<Plotwell version="%s" documentType="screenplay">\n' % version,
             '  <document version="3.1">\n',
             '    <stream objID="body" name="body">\n      <section objID="sec1">\n']
    parts += body
    parts.append("      </section>\n    </stream>\n")
    for i, scenes in enumerate(comments):
        parts.append('    <commentStream objID="cs%d" name="Notes %d">\n      <section objID="cs%d-sec">\n'
                     % (i, i, i))
        parts += scenes
        parts.append("      </section>\n    </commentStream>\n")
    parts.append("  </document>\n</Plotwell>\n")
    return "".join(parts)


def valid(count, changed=None, dropped=None):
    body = []
    for n in range(1, count + 1):
        if n == dropped:
            continue
        body.append(scene(n, "p%d" % n, "GARDEN" if n == changed else None))
    return document(body)


def write(folder, name, text):
    with open(os.path.join(folder, name), "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main(argv):
    if len(argv) == 4 and argv[1] == "--one":
        with open(argv[2], "w", encoding="utf-8", newline="\n") as f:
            f.write(valid(int(argv[3])))
        return 0
    folder = argv[1]
    count = int(argv[2]) if len(argv) > 2 else 3
    os.makedirs(folder, exist_ok=True)
    write(folder, "scenes.pltx", valid(count))
    write(folder, "changed.pltx", valid(count, changed=2))
    write(folder, "dropped.pltx", valid(count, dropped=3))
    write(folder, "malformed.pltx", valid(count)[:-40])
    write(folder, "version2.pltx", document([scene(1, "p1")], version="2.0"))
    write(folder, "noids.pltx", document([scene(n, "", with_id=False) for n in (1, 2)]))
    # Scenes without numbers: the import numbers them on across the streams.
    write(folder, "comments.pltx",
          document([scene(1, "b1", numbered=False), scene(2, "b2", numbered=False)],
                   comments=[[scene(7, "c1", numbered=False)], [scene(8, "c2", numbered=False)]]))
    write(folder, "longid.pltx", document([scene(1, "L" * 2000)]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
