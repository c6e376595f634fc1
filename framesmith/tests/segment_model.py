"""A model of the render graph's cutlist building, read from a JSON list
of timelines; prints each timeline's segments, one per line, as
"[start,end)+nodeStart: input@offset#track ...", then "--" after each
timeline. Inputs: a clip's source name, "-" before a disabled one,
"(A@offset>B@offset)" for a transition ("0" for a missing side)."""
import json
import sys

MIN = -(2**63 - 1)
MAX = 2**63 - 1


class Node:
    def __init__(self, kind, flags, desc, effects=(), inputs=()):
        self.kind, self.flags, self.desc, self.effects, self.inputs = kind, flags, desc, effects, inputs


def clip_node(c):
    flags = (0x5C if c['still'] else 0x54) | (1 if c['opaque'] else 0)
    if c['effects']:
        flags &= ~1
    return Node('clip', flags, c['name'], c['effects'])


def refs(node, all_, mattes):
    """Layer references of a tree: effects on clips, inputs of transitions."""
    if node is None:
        return
    # Each effect is an operator of its own: a Track Matte's layer is a
    # matte, any effect's layer a reference; no layer (all ones) is none.
    for e in node.effects:
        if e['track'] == 0xFFFFFFFF:
            continue
        all_.add(e['track'])
        if e['matte']:
            mattes.add(e['track'])
    for child in node.inputs:
        refs(child[0], all_, mattes)


def build_track(track, tag, t0, t1, transitions):
    hidden = track['hidden']
    records = []

    def rendered(c):
        return not c['disabled']

    def head(c):
        return transitions.get(c['head']) if rendered(c) else None

    def tail(c):
        return transitions.get(c['tail']) if rendered(c) else None

    def overlaps(c):
        if not rendered(c):
            return False
        s, e = c['start'], c['end']
        if head(c):
            s = min(s, head(c)['start'])
        if tail(c):
            e = max(e, tail(c)['end'])
        return t0 < e and t1 >= s

    def clip_record(c):
        node = clip_node(c)
        vs = c['start']
        if node.flags & 0x1C == 0x1C:
            es, ee = MIN, MAX
        elif node.flags & 0x10:
            es = vs - c['offset']
            ee = es + c['duration']
        else:
            es, ee = vs, c['end']
        ve = min(c['end'], ee)
        if head(c):
            vs = max(vs, head(c)['end'])
        if tail(c):
            ve = min(ve, tail(c)['start'])
        return dict(es=es, ee=ee, vs=vs, ve=ve, node=node, tag=tag, tidx=track['index'], hidden=hidden)

    def transition_record(t, a, offa, b, offb):
        def rel(side, off):
            if off == MIN:
                off = 0
            if side is None or side.flags & 0x08:
                return 0
            return off - t['start']
        flags = 0x04
        for side in (a, b):
            if side is not None:
                flags &= side.flags
        ra, rb = rel(a, offa), rel(b, offb)
        desc = '(%s@%d>%s@%d)' % (a.desc if a else '0', ra, b.desc if b else '0', rb)
        node = Node('transition', flags, desc, (), ((a, ra), (b, rb)))
        return dict(es=t['start'], ee=t['end'], vs=t['start'], ve=t['end'], node=node, tag=tag, tidx=0,
                    hidden=hidden)

    pending, outgoing, offset = None, None, 0
    for c in track['clips']:
        if not overlaps(c):
            continue
        rec = clip_record(c)
        h = head(c)
        if pending is not None and outgoing is not None and h is not pending:
            records.append(transition_record(pending, outgoing, offset, None, 0))
            pending, outgoing, offset = None, None, 0
        pending = h
        if pending is not None:
            records.append(transition_record(pending, outgoing, offset, rec['node'], rec['es']))
            pending, outgoing, offset = None, None, 0
        records.append(rec)
        tl = tail(c)
        if tl is not None:
            pending, outgoing, offset = tl, rec['node'], rec['es']
    if pending is not None and outgoing is not None:
        records.append(transition_record(pending, outgoing, offset, None, 0))
    return records


def resolve(active):
    all_, mattes, hidden = set(), set(), {}
    for r in active:
        if r['hidden']:
            hidden[r['tidx']] = r['node']
        else:
            refs(r['node'], all_, mattes)
    frontier = set(all_)
    while frontier and hidden:
        nxt = set()
        for index in sorted(frontier):
            if index in hidden:
                a, m = set(), set()
                refs(hidden.pop(index), a, m)
                all_ |= a
                nxt |= a
                mattes |= m
        frontier = nxt
    return all_, mattes


def interval(active):
    all_, mattes = resolve(active)
    base, limit = MAX, 0
    for i, r in enumerate(active):
        matte = r['tidx'] in mattes
        if not r['hidden'] and not matte:
            if r['node'].flags & 1:
                base, limit = MAX, i
        elif r['hidden'] and not matte:
            continue
        if r['es'] != MIN:
            base = min(base, r['es'])
    if base == MAX or base < 0:
        base = 0
    inputs = []
    for i, r in enumerate(active):
        off = 0 if r['es'] == MIN else r['es'] - base
        if r['tidx'] in mattes:
            desc = '-' + r['node'].desc
        elif i < limit or r['hidden']:
            if r['tidx'] not in all_:
                continue
            desc = '-' + r['node'].desc
        else:
            desc = r['node'].desc
        inputs.append('%s@%d#%d' % (desc, off, r['tag']))
    return (inputs, base) if inputs else (None, 0)


def sweep(lists, start, end):
    cursors = [0] * len(lists)

    def advance(t):
        for i, records in enumerate(lists):
            while cursors[i] < len(records) and records[cursors[i]]['ve'] <= t:
                cursors[i] += 1

    def next_change(t):
        best = MAX
        for i, records in enumerate(lists):
            if cursors[i] < len(records):
                r = records[cursors[i]]
                best = min(best, r['ve'] if r['vs'] <= t else r['vs'])
        return best

    def gather(t):
        return [records[cursors[i]] for i, records in enumerate(lists)
                if cursors[i] < len(records) and records[cursors[i]]['vs'] <= t]

    segments = []
    t0 = MIN
    if lists:
        advance(t0)
        t1 = next_change(t0)
        while t0 != t1:
            if t0 >= end:
                break
            s, e = max(t0, start), min(t1, end)
            active = []
            if e > s:
                if s > t0:
                    t0 = s
                    advance(t0)
                    t1 = next_change(t0)
                    continue
                active = gather(t0)
            if active:
                inputs, base = interval(active)
                if inputs is not None:
                    segments.append([t0, e, t0 - base, inputs])
            t0 = e
            advance(t0)
            t1 = next_change(t0)
    # The cutlist joins neighbours showing one tree at continuous node time.
    joined = []
    for seg in segments:
        if seg[0] >= seg[1]:
            continue
        if joined:
            prev = joined[-1]
            if prev[3] == seg[3] and prev[1] == seg[0] and seg[2] == prev[2] + (prev[1] - prev[0]):
                prev[1] = seg[1]
                continue
        joined.append(seg)
    return joined


for timeline in json.load(open(sys.argv[1])):
    start, end = timeline['range']
    transitions = {}
    for track in timeline['tracks']:
        for t in track['transitions']:
            transitions[t['id']] = t
    lists = [build_track(track, i, start, end, transitions) for i, track in enumerate(timeline['tracks'])]
    for s, e, ns, inputs in sweep(lists, start, end):
        print('[%d,%d)+%d: %s' % (s, e, ns, ' '.join(inputs)))
    print('--')
