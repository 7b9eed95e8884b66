#!/usr/bin/env python3
"""Fits the impulsive classes' trees from DescriptorTrace output.

  fit_trees.py fit CLASS FEATURES TRACE... > CLASS.json
      boosted depth-2 trees (logistic loss) on the class's admitted
      observations: positive when the clip is of the class and the onset
      lies in its event span, negative when the clip is of another label.
  fit_trees.py fit CLASS FEATURES --where NAME VALUE TRACE... > CLASS.json
      the same on the observations whose NAME is above VALUE only.
      "--negatives N" between traces counts the negatives of the traces
      after it N times (NEGATIVE_WEIGHT, 1 by default, before it).
  fit_trees.py refine BASE.json ROUNDS CLASS FEATURES [--lower] [--above NAME VALUE] TRACE... > CLASS.json
      the same, ROUNDS more trees boosted on top of BASE's (its bias and
      trees kept). With --above, every new tree's first split is NAME >
      VALUE and its other side adds nothing: the new trees change only
      the observations above VALUE (e.g. "low 0.5": heavy, low sounds).
      With --lower, no new leaf is above zero: the new trees only rule
      look-alikes down and read nothing as more of a shot than BASE did.
  fit_trees.py report CLASS TREES.json SCALE SHIFT TRACE
      per-clip peak confidence: recall at each SNR, clips of other labels
      reaching 0.5.
  fit_trees.py blocks MODEL.json GLASS.json GUN.json DOG.json
      writes the three blocks into MODEL.json (in place), keeping the rest
      (their "narrowband" sub-blocks included).
  fit_trees.py append MODEL.json CLASS TREES.json
      appends TREES.json's trees beyond those CLASS's block already holds
      (a refinement of that block) to its "trees", in place: the rest of
      the file keeps its bytes.
  fit_trees.py settrees MODEL.json CLASS TREES.json SHIFT
      writes TREES.json's bias and trees and SHIFT as CLASS's own (the
      block's top level), in place: its sub-blocks and other settings keep
      their bytes (a whole refit of the block's trees).
  fit_trees.py setheavy MODEL.json CLASS TREES.json MINLOWSHARE SHIFT [MAXHARMONICITY [MINOWNLOGODDS]]
      writes TREES.json as CLASS's "heavy" sub-block (trees read beside the
      block's own on observations whose low share is above MINLOWSHARE and,
      with MAXHARMONICITY, whose harmonicity is at most that, and, with
      MINOWNLOGODDS, where the block's own trees sum to more than that;
      scale 10, SHIFT), in place.
  fit_trees.py narrowband MODEL.json CLASS TREES.json
      writes TREES.json with NARROWBAND[CLASS] as CLASS's "narrowband"
      sub-block (what a stream sampled below 12 kHz reads) into MODEL.json.
  fit_trees.py veto MODEL.json CLASS ROUNDS FEATURES [--first S] TRACE... > VETO.json
      ROUNDS trees fitted on the admitted observations that CLASS's block
      in MODEL.json reads at VETO_FROM or more (its "veto" is not applied
      here, nor in admits()): what tells the class from the look-alikes
      that pass for it. With --first, the class's observations that open
      more than S seconds after its event's start are left out: the later
      shots of a burst are alike and follow each other, as drum hits do,
      and need not be heard once the first one is.
  fit_trees.py setveto MODEL.json CLASS VETO.json
      writes VETO.json as CLASS's "veto" sub-block into MODEL.json, in place.
  fit_trees.py voice MODEL.json CLASS ROUNDS FEATURES TRACE... > VOICE.json
      ROUNDS trees boosted on top of CLASS's trees in MODEL.json on the
      observations the voice bands' onset rule alone opened (vopen 1), with
      the bias that moves their 0.5 point to VOICE[CLASS]["shift"].
  fit_trees.py setvoice MODEL.json CLASS VOICE.json
      writes VOICE.json with the rule's bounds (VOICE[CLASS]) as CLASS's
      "voiceOnset" sub-block into MODEL.json, in place.
With NARROW=1 in the environment, fit, refine and report use the
narrowband gates and calibration (NARROWBAND) instead of CALIBRATION.
The settings used are in fit.sh.
"""
import json, math, os, re, sys

# Order of the descriptors (ImpulseEvents.h, enum Descriptor).
NAMES = ("rise broad low high top d2 d5 d12 hd2 prom flat harm voiced sus hsus shards hlate inner gap "
         "recent onset pfall pitch mid dend vstart lowrise lflat attack por jumps reshape drift orec vopen "
         "call lrise lrhops line peers kept alike ring tail purity").split()
INDEX = {n: i for i, n in enumerate(NAMES)}
OBSERVE_HOPS = 60
# scale, shift and any class parameters written beside the trees. The
# point where the confidence is 0.5 (log-odds -shift/scale) was chosen by the
# check on held-apart seeds; the scale only sets how fast the confidence
# climbs past it, so that clear examples (+20 dB) reach the plug-in's default
# threshold 0.99 while the decisions at 0.5 stay the same.
CALIBRATION = {
    "GlassBreak": {"minFluxDb": 2.0, "jumpFromHopBefore": 1, "minHighShare": 0.3, "minHighSustain": 0.35, "maxProminenceDb": 24.0,
                   "maxHarmonicity": 0.85, "minBroad": 0.2, "minRiseDb": 3.0, "scale": 6.0, "shift": -6.0},
    "GunShot": {"minBroad": 0.4, "minRiseDb": 4.0, "minTopRiseDb": 2.0, "scale": 10.0, "shift": -5.0},
    "DogBark": {"minHarmonicity": 0.4, "scale": 6.0, "shift": -3.0},
}
# The same for streams sampled below 12 kHz (Nyquist below 6 kHz: no bands
# above 4 kHz, so no top rise and only 3-4 kHz in the highs). Laid over the
# class block by the detectors; keys not named here are the block's own.
NARROWBAND = {
    "GlassBreak": {"minHighShare": 0.3, "minHighSustain": 0.35, "maxProminenceDb": 24.0,
                   "maxHarmonicity": 0.85, "minBroad": 0.2, "minRiseDb": 3.0, "scale": 6.0, "shift": -6.0},
    "GunShot": {"minBroad": 0.4, "minRiseDb": 4.0, "minTopRiseDb": 0.0, "scale": 10.0, "shift": -10.0},
    "DogBark": {"minHarmonicity": 0.4, "scale": 6.0, "shift": -5.0},
}
# The narrowband shifts were chosen on tune seed 4 (not fitted): GunShot -10
# and DogBark -5 each dropped false clips (a pane at 0 dB; a clap and a fox)
# at no loss of recall at 0.5.
if os.environ.get("NARROW") == "1":
    CALIBRATION = {k: dict(CALIBRATION[k], **v) for k, v in NARROWBAND.items()}
# The voice bands' onset rule (DogBark's "voiceOnset"): its bounds, and the
# log-odds shift of the observations it alone opens. The shift was chosen on
# DogBark, GunShot, Aggression and negatives of seeds 8, 9, 14 and 15 (tune;
# -3 to -10): from -8 on no more false clips than without the rule there.
VOICE = {"DogBark": {"minBandsDb": 6.0, "minFluxDb": 2.0, "shift": -10.0}}
# DogBark's "applause" (a clap amid many, ruled out before the trees; wideband
# streams only): the 3 s before hold minRecentOnsets onsets or more, the first
# 150 ms at most maxVoiced of clear pitch, no line above maxProminenceDb; or
# the 3 s before hold peersMinOnsets onsets or more, of which minPeerShare or
# more stand no lower than 3 dB under the observation's loudest hop.
# Both classes' (wideband only): the 3 s before hold alikeMinOnsets onsets or
# more, of which minAlikeShare or more had the observation's spectral shape.
APPLAUSE = {"DogBark": {"minRecentOnsets": 15, "maxVoiced": 0.3, "maxProminenceDb": 9.0,
                        "peersMinOnsets": 11, "minPeerShare": 0.8, "alikeMinOnsets": 11, "minAlikeShare": 0.5},
            "GlassBreak": {"alikeMinOnsets": 11, "minAlikeShare": 0.5}}
# DogBark's "fox" (a long tonal call whose strongest line sits at a small
# voice's formant and climbs into it; wideband streams only): ruled out
# before the trees when the shared bounds hold and either the loud call's
# (prominence, peak over the reference) or the held call's do.
FOX = {"DogBark": {"minCallHops": 14, "maxCallHops": 40, "minLineRise": 0.02, "minLineRiseHops": 2,
                   "minLineHz": 1200, "maxLineHz": 3500, "minProminenceDb": 9.0, "minPeakOverRefDb": 18.0,
                   "heldMaxDrop12Db": 9.5, "heldMinPeakOverRefDb": 12.0, "heldMinProminenceDb": 8.3}}
# GunShot's "ring" (wideband only): an onset whose low body dies along a
# straight line within maxRingDb (a drum's head, a kick), or from the hop
# after its peak within maxTailRingDb (a balloon's pop, a door's thud), or
# whose strongest low line stands minModePurityDb or more over the bins
# beside it (a balloon's skin ringing one mode), is ruled out before the trees.
RING = {"GunShot": {"maxRingDb": 0.5, "maxTailRingDb": 0.45, "minModePurityDb": 15.0}}
LATCH = {"GunShot": {"minProminenceDb": 15.0, "maxLowShare": 0.1}}
VOICE_ROUNDS_MINLEAF = (40, 50)
# Boosting rounds and the fewest observations in a leaf: DogBark's
# observations are many and varied (every syllable of speech nearby opens
# one), so its trees take larger leaves and more of them.
# Observations the veto is fitted on: those the class's trees read at this
# confidence or more.
VETO_FROM = 0.3
ROUNDS_MINLEAF = {"GlassBreak": (80, 30), "GunShot": (80, 30), "DogBark": (120, 50)}


def load(paths):
    rows, clip = [], None
    for path in paths:
        for line in open(path):
            t = line.split()
            if line.startswith("FILE"):
                clip = dict(file=t[1], label=t[2], sub="_".join(t[3:-3]), snr=t[-3], on=float(t[-2]), off=float(t[-1]))
            elif len(t) > 1 and t[0] in ("GunShot", "GlassBreak", "DogBark") and t[1] == "hop":
                # an observation (the train and the blast print their own lines)
                start = (int(t[2]) - (OBSERVE_HOPS - 1)) * 0.01
                rows.append((clip, start, [float(v) for v in t[5:]]))
    return rows


def admits(cls, x):
    """The C++ classes' Admits()."""
    fall = max(x[INDEX["d2"]], x[INDEX["d5"]], x[INDEX["d12"]], x[INDEX["dend"]])
    c = CALIBRATION[cls]
    v = lambda name: x[INDEX[name]]
    crowd = APPLAUSE.get(cls, {}) if os.environ.get("NARROW") != "1" else {}
    if "minAlikeShare" in crowd and v("recent") >= crowd["alikeMinOnsets"] and v("alike") >= crowd["minAlikeShare"]:
        return False
    if cls == "GlassBreak":
        return (v("high") >= c["minHighShare"] and v("hsus") >= c["minHighSustain"] and v("prom") <= c["maxProminenceDb"]
                and v("harm") <= c["maxHarmonicity"] and v("broad") >= c["minBroad"] and v("rise") >= c["minRiseDb"])
    if fall < 6.0:
        return False
    if cls == "GunShot":
        ring = RING.get(cls) if os.environ.get("NARROW") != "1" else None
        if ring and (v("ring") <= ring["maxRingDb"] or v("tail") <= ring["maxTailRingDb"]
                     or v("purity") >= ring["minModePurityDb"]):
            return False
        latch = LATCH.get(cls) if os.environ.get("NARROW") != "1" else None
        if latch and v("prom") >= latch["minProminenceDb"] and v("low") <= latch["maxLowShare"]:
            return False
        return v("broad") >= c["minBroad"] and v("rise") >= c["minRiseDb"] and v("top") >= c["minTopRiseDb"]
    clap = APPLAUSE.get(cls) if os.environ.get("NARROW") != "1" else None
    if clap and (v("recent") >= clap["minRecentOnsets"] and v("voiced") <= clap["maxVoiced"]
                 and v("prom") <= clap["maxProminenceDb"]):
        return False
    if clap and "minPeerShare" in clap and (v("recent") >= clap["peersMinOnsets"]
                                            and v("peers") >= clap["minPeerShare"]):
        return False
    fox = FOX.get(cls) if os.environ.get("NARROW") != "1" else None
    if fox and (fox["minCallHops"] <= v("call") <= fox["maxCallHops"] and v("lrise") >= fox["minLineRise"]
                and v("lrhops") >= fox["minLineRiseHops"] and fox["minLineHz"] <= v("line") <= fox["maxLineHz"]
                and ((v("prom") >= fox["minProminenceDb"] and v("por") >= fox["minPeakOverRefDb"])
                     or ("heldMaxDrop12Db" in fox and v("d12") <= fox["heldMaxDrop12Db"]
                         and v("prom") >= fox["heldMinProminenceDb"] and v("por") >= fox["heldMinPeakOverRefDb"]))):
        return False
    return v("voiced") > 0.0 and v("harm") >= c["minHarmonicity"]


def label(cls, clip, start):
    if clip["label"] != cls:
        return 0
    return 1 if clip["on"] - 0.06 <= start <= clip["off"] else None


def sig(z):
    return 1.0 / (1.0 + math.exp(-max(-30.0, min(30.0, z))))


def best_split(X, g, h, idx, feats, minleaf, lam=1.0, orders=None):
    """The best first split of idx; with `orders` (every feature's order of
    all rows, sorted once per fit) the rows are taken in that order instead
    of sorted again, which keeps a fit over many thousand rows to minutes."""
    G = sum(g[i] for i in idx); H = sum(h[i] for i in idx)
    base = G * G / (H + lam); best = (0.0, None, None, None, None)
    inside = None
    if orders is not None:
        inside = bytearray(len(g))
        for i in idx:
            inside[i] = 1
    for f in feats:
        order = [i for i in orders[f] if inside[i]] if orders is not None else sorted(idx, key=lambda i: X[i][f])
        gl = hl = 0.0; m = len(order); last = m - minleaf
        for j in range(m - 1):
            i = order[j]; gl += g[i]; hl += h[i]
            if j + 1 < minleaf or j >= last or X[i][f] == X[order[j + 1]][f]:
                continue
            gain = gl * gl / (hl + lam) + (G - gl) ** 2 / (H - hl + lam) - base
            if gain > best[0]:
                best = (gain, f, (X[i][f] + X[order[j + 1]][f]) / 2, order, j)
    if best[1] is None:
        return best
    gain, f, at, order, j = best
    return (gain, f, at, order[:j + 1], order[j + 1:])


def leaf(g, h, idx, lam=1.0):
    return -sum(g[i] for i in idx) / (sum(h[i] for i in idx) + lam)


def tree_value(t, x):
    side = t[2:6] if x[t[0]] <= t[1] else t[6:10]
    return side[2] if x[side[0]] <= side[1] else side[3]


def fit(X, y, feats, rounds=80, rate=0.2, minleaf=30, base=None, above=None, lower=False):
    """Boosts `rounds` trees; on top of `base` (a fitted block) when given;
    with `above` (feature, value) each tree's first split is fixed there;
    with `lower` no leaf is above zero (the new trees only take odds away)."""
    n = len(y); p0 = sum(y) / n; bias = math.log(p0 / (1 - p0)); F = [bias] * n; trees = []
    orders = {f: sorted(range(n), key=lambda i: X[i][f]) for f in feats}
    if base is not None:
        bias = base["bias"]; F = [bias + sum(tree_value(t, x) for t in base["trees"]) for x in X]
    for _ in range(rounds):
        p = [sig(v) for v in F]; g = [p[i] - y[i] for i in range(n)]; h = [max(p[i] * (1 - p[i]), 1e-6) for i in range(n)]
        if above is not None:
            f, at = above
            low, high = None, [i for i in range(n) if X[i][f] > at]
        else:
            _, f, at, low, high = best_split(X, g, h, list(range(n)), feats, minleaf, orders=orders)
        if f is None:
            break
        tree = [f, at]
        for side in (low, high):
            if side is None:
                tree += [0, 1e9, 0.0, 0.0]
                continue
            _, f2, at2, low2, high2 = best_split(X, g, h, side, feats, minleaf, orders=orders)
            cap = 0.0 if lower else math.inf
            if f2 is None:
                v = min(cap, leaf(g, h, side) * rate); tree += [0, 1e9, v, v]
            else:
                tree += [f2, at2, min(cap, leaf(g, h, low2) * rate), min(cap, leaf(g, h, high2) * rate)]
        trees.append(tree)
        F = [F[i] + tree_value(tree, X[i]) for i in range(n)]
    rounded = [[int(t[0]), round(t[1], 4), int(t[2]), round(t[3], 4), round(t[4], 4), round(t[5], 4),
                int(t[6]), round(t[7], 4), round(t[8], 4), round(t[9], 4)] for t in trees]
    return {"bias": round(bias, 4), "trees": (base["trees"] if base is not None else []) + rounded}


def confidence(model, x, scale, shift):
    return sig(scale * (model["bias"] + sum(tree_value(t, x) for t in model["trees"])) + shift)


def block_text(name, model, settings, indent="    ", extra=""):
    inner = indent + "  "
    lines = [f'{inner}"{k}": {json.dumps(v)},' for k, v in settings.items()]
    lines.append(f'{inner}"bias": {model["bias"]},')
    lines.append(f'{inner}"trees": [')
    lines += [inner + "  " + json.dumps(t) + ("," if i + 1 < len(model["trees"]) else "") for i, t in enumerate(model["trees"])]
    lines.append(f"{inner}]" + ("," if extra else ""))
    if extra:
        lines.append(extra)
    return f'{indent}"{name}": {{\n' + "\n".join(lines) + f"\n{indent}}}"


def narrow_text(text, name):
    """The "narrowband" sub-block of block NAME in TEXT, or ""."""
    m = re.search(r'\n    "' + name + r'": \{.*?\n    \}', text, re.S)
    n = re.search(r'\n(      "narrowband": \{.*?\n      \})', m.group(0), re.S) if m else None
    return n.group(1) if n else ""


def set_sub_block(path, name, key, head, model):
    """Writes `model` (bias and trees) as the sub-object `key` of class
    `name`'s block in the data file at `path`, in place of any there, with
    `head` (its own settings, one line each) before them."""
    text = open(path).read()
    m = re.search(r'\n    "' + name + r'": \{.*?\n    \}', text, re.S)
    block = m.group(0)
    v = re.search(r'\n      "' + key + r'": \{.*?\n      \},?', block, re.S)
    if v:
        block = block[:v.start()] + block[v.end():]
    trees = ",\n".join("          " + json.dumps(t) for t in model["trees"])
    sub = f'\n      "{key}": {{\n{head}        "bias": {model["bias"]},\n        "trees": [\n{trees}\n        ]\n      }},'
    at = block.index("{") + 1
    block = block[:at] + sub + block[at:]
    text = text[:m.start()] + block + text[m.end():]
    json.loads(text)
    open(path, "w").write(text)


def main():
    command = sys.argv[1]
    if command in ("fit", "refine"):
        base = None
        if command == "refine":
            base, rounds = json.load(open(sys.argv[2])), int(sys.argv[3])
            del sys.argv[2:4]
        lower = len(sys.argv) > 4 and sys.argv[4] == "--lower"
        if lower:
            del sys.argv[4]
        where = None
        if len(sys.argv) > 5 and sys.argv[4] == "--where":
            where = (INDEX[sys.argv[5]], float(sys.argv[6]))
            del sys.argv[4:7]
        above = None
        if len(sys.argv) > 5 and sys.argv[4] == "--above":
            above = (INDEX[sys.argv[5]], float(sys.argv[6]))
            del sys.argv[4:7]
        cls, feats = sys.argv[2], [INDEX[n] for n in sys.argv[3].split(",")]
        X, y = [], []
        # NEGATIVE_WEIGHT=n counts every negative observation n times: new
        # positives then cost fewer look-alikes (default 1).
        weight = int(os.environ.get("NEGATIVE_WEIGHT", "1"))
        # POSITIVE_WEIGHTS="pane@0=6,tumbler@0=0,thick=0" counts the class's
        # observations of a kind (at one SNR, or at all) n times, 0 leaving
        # them out; the rest count once. RATE: the boosting rate (0.2).
        kind_weight = {}
        for item in filter(None, os.environ.get("POSITIVE_WEIGHTS", "").split(",")):
            key, n = item.split("=")
            kind_weight[key] = int(n)
        def positive_weight(clip):
            kind = clip["sub"].split("+")[0]
            return kind_weight.get(f"{kind}@{clip['snr']}", kind_weight.get(kind, 1))
        # "--negatives N" among the traces counts the negatives of the traces
        # after it N times instead (hard look-alikes above the rest).
        groups, paths = [], sys.argv[4:]
        while "--negatives" in paths:
            at = paths.index("--negatives")
            groups.append((weight, paths[:at]))
            weight, paths = int(paths[at + 1]), paths[at + 2:]
        groups.append((weight, paths))
        for weight, paths in groups:
            for clip, start, x in load(paths):
                t = label(cls, clip, start)
                if t is not None and admits(cls, x) and (where is None or x[where[0]] > where[1]):
                    for _ in range(positive_weight(clip) if t else weight):
                        X.append(x); y.append(t)
        print(f"{cls}: {len(y)} observations, {sum(y)} positive", file=sys.stderr)
        default_rounds, minleaf = ROUNDS_MINLEAF[cls]
        # ROUNDS: a whole fit's rounds (the class's default otherwise).
        rounds = rounds if base is not None else int(os.environ.get("ROUNDS", default_rounds))
        json.dump(fit(X, y, feats, rounds=rounds, rate=float(os.environ.get("RATE", "0.2")), minleaf=minleaf,
                      base=base, above=above, lower=lower), sys.stdout)
    elif command == "report":
        cls, model, scale, shift = sys.argv[2], json.load(open(sys.argv[3])), float(sys.argv[4]), float(sys.argv[5])
        peak = {}
        for clip, start, x in load(sys.argv[6:]):
            c = confidence(model, x, scale, shift) if admits(cls, x) else 0.0
            own = clip["label"] == cls and clip["on"] - 0.1 <= start <= clip["off"] + 0.5
            if clip["label"] != cls or own:
                key = (clip["file"], clip["label"], clip["snr"])
                peak[key] = max(peak.get(key, 0.0), c)
        for snr in sorted({k[2] for k in peak if k[1] == cls}):
            ps = [v for k, v in peak.items() if k[1] == cls and k[2] == snr]
            print(f"{cls} SNR {snr}: {sum(v >= 0.5 for v in ps)}/{len(ps)} at 0.5, {sum(v >= 0.99 for v in ps)} at 0.99")
        false = sorted(((v, k[0]) for k, v in peak.items() if k[1] != cls and v >= 0.5), reverse=True)
        print(f"{cls}: {len(false)} clips of other labels at 0.5 or above " + " ".join(f for _, f in false[:10]))
    elif command == "blocks":
        path = sys.argv[2]
        text = open(path).read()
        narrow = {name: narrow_text(text, name) for name in ("GlassBreak", "GunShot", "DogBark")}
        for name in ("GlassBreak", "GunShot", "DogBark"):
            m = re.search(r'\n    "' + name + r'": \{.*?\n    \},?', text, re.S)
            if m:
                text = text[:m.start()] + text[m.end():]
        blocks = ",\n".join(block_text(n, json.load(open(p)), CALIBRATION[n], extra=narrow[n])
                             for n, p in zip(("GlassBreak", "GunShot", "DogBark"), sys.argv[3:6]))
        at = text.index('"detectors": {') + len('"detectors": {')
        text = text[:at] + "\n" + blocks + "," + text[at:]
        json.loads(text)
        open(path, "w").write(text)
    elif command == "append":
        path, name, model = sys.argv[2], sys.argv[3], json.load(open(sys.argv[4]))
        text = open(path).read()
        m = re.search(r'\n    "' + name + r'": \{.*?\n    \}', text, re.S)
        t = re.search(r'\n      "trees": \[\n(.*?)\n      \]', m.group(0), re.S)
        held = json.loads(text)["detectors"][name]
        if model["bias"] != held["bias"] or model["trees"][:len(held["trees"])] != held["trees"]:
            sys.exit(f"{sys.argv[4]} does not refine {name}'s block")
        lines = ["        " + json.dumps(tree) for tree in model["trees"][len(held["trees"]):]]
        at = m.start() + t.end(1)
        text = text[:at] + "".join(",\n" + line for line in lines) + text[at:]
        json.loads(text)
        open(path, "w").write(text)
    elif command == "settrees":
        path, name, model, shift = sys.argv[2], sys.argv[3], json.load(open(sys.argv[4])), float(sys.argv[5])
        text = open(path).read()
        m = re.search(r'\n    "' + name + r'": \{.*?\n    \}', text, re.S)
        block = m.group(0)
        top = re.search(r'\n      "shift": [^,]*,\n      "bias": [^,]*,\n      "trees": \[\n.*?\n      \]', block, re.S)
        trees = ",\n".join("        " + json.dumps(t) for t in model["trees"])
        block = (block[:top.start()] + f'\n      "shift": {shift},\n      "bias": {model["bias"]},\n      "trees": [\n{trees}\n      ]'
                 + block[top.end():])
        text = text[:m.start()] + block + text[m.end():]
        json.loads(text)
        open(path, "w").write(text)
    elif command == "veto":
        # Trees fitted on the observations the class's own trees already read
        # as the class (confidence VETO_FROM or more): what tells the class
        # from the look-alikes that pass for it. The detector drops an
        # observation whose veto log-odds is below zero.
        model, cls, rounds = json.load(open(sys.argv[2]))["detectors"][sys.argv[3]], sys.argv[3], int(sys.argv[4])
        feats = [INDEX[n] for n in sys.argv[5].split(",")]
        first = None
        if sys.argv[6] == "--first":
            first = float(sys.argv[7])
            del sys.argv[6:8]
        X, y = [], []
        for clip, start, x in load(sys.argv[6:]):
            t = label(cls, clip, start)
            if t == 1 and first is not None and start > clip["on"] + first:
                continue
            if t is not None and admits(cls, x) and confidence(model, x, model["scale"], model["shift"]) >= VETO_FROM:
                X.append(x); y.append(t)
        print(f"{cls} veto: {len(y)} observations, {sum(y)} positive", file=sys.stderr)
        json.dump(fit(X, y, feats, rounds=rounds, rate=0.3, minleaf=10), sys.stdout)
    elif command == "voice":
        blocks = json.load(open(sys.argv[2]))["detectors"]
        cls, rounds, feats = sys.argv[3], int(sys.argv[4]), [INDEX[n] for n in sys.argv[5].split(",")]
        base = {"bias": blocks[cls]["bias"], "trees": blocks[cls]["trees"]}
        X, y = [], []
        for clip, start, x in load(sys.argv[6:]):
            t = label(cls, clip, start)
            if x[INDEX["vopen"]] > 0 and t is not None and admits(cls, x):
                X.append(x); y.append(t)
        print(f"{cls}: {len(y)} voice-opened observations, {sum(y)} positive", file=sys.stderr)
        model = fit(X, y, feats, rounds=rounds, minleaf=VOICE_ROUNDS_MINLEAF[1], base=base)
        offset = (VOICE[cls]["shift"] - CALIBRATION[cls]["shift"]) / CALIBRATION[cls]["scale"]
        json.dump({"bias": round(offset, 4), "trees": model["trees"][len(base["trees"]):]}, sys.stdout)
    elif command == "setvoice":
        path, name, model = sys.argv[2], sys.argv[3], json.load(open(sys.argv[4]))
        bounds = "".join(f'        "{k}": {v},\n' for k, v in VOICE[name].items() if k != "shift")
        set_sub_block(path, name, "voiceOnset", bounds, model)
    elif command == "setheavy":
        path, name, model = sys.argv[2], sys.argv[3], json.load(open(sys.argv[4]))
        head = f'        "minLowShare": {float(sys.argv[5])},\n        "scale": 10.0,\n        "shift": {float(sys.argv[6])},\n'
        if len(sys.argv) > 7:
            head += f'        "maxHarmonicity": {float(sys.argv[7])},\n'
        if len(sys.argv) > 8:
            head += f'        "minOwnLogOdds": {float(sys.argv[8])},\n'
        set_sub_block(path, name, "heavy", head, model)
    elif command == "setveto":
        path, name, model = sys.argv[2], sys.argv[3], json.load(open(sys.argv[4]))
        set_sub_block(path, name, "veto", "", model)
    elif command == "narrowband":
        path, name = sys.argv[2], sys.argv[3]
        text = open(path).read()
        sub = block_text("narrowband", json.load(open(sys.argv[4])), NARROWBAND[name], indent="      ")
        m = re.search(r'\n    "' + name + r'": \{', text)
        old = narrow_text(text, name)
        if old:
            text = text.replace(old, sub, 1)
        else:
            text = text[:m.end()] + "\n" + sub + "," + text[m.end():]
        json.loads(text)
        open(path, "w").write(text)


if __name__ == "__main__":
    main()
