#!/usr/bin/python3
"""Tiny float32 models with the tensor names, shapes and output positions of the program's vision
models, and the pictures and references that go with them.

Every output is a known function of the input, so each step of the program's pre- and
post-processing has a known answer. The picture's "person" is whatever is brighter than a
threshold: w = relu(brightness - 0.25) per pixel, brightness the channel mean in 0..1.

  pose_detector.onnx        every anchor scores the same (mean weight), its box and keypoints
                            are the weighted centroid c, a scale point 1.7 s above it, and a
                            box of 3.4 s, with s = sqrt(var x + var y) of the weights
  pose_landmarks_full.onnx  landmark k = c + offset_k * s (offsets: a standing skeleton), point 33
                            = c, point 34 = c - (0, 1.7 s); presence = sigmoid(100 (mean w -
                            0.03)); segmentation logits 20 (brightness - 0.4)
  face_detector.onnx        as the pose detector, eyes level at c + (-/+0.4 s, -0.3 s)
  face_landmarks_detector.onnx  mesh point k = c + (X_k, -Y_k) * 0.16 s, z = -Z_k * 0.16 s with
                            (X, Y, Z) a face model in centimetres; presence logit 100 (mean w -
                            0.03)

Usage: tinymodels.py OUTDIR [--bench]
  OUTDIR/ml/        the four vision models, the session-test models and the bad models
  OUTDIR/data/      the self-tests' pictures and references
  --bench           the vision models with convolutions that cost about a real landmark network
"""

import math
import os
import struct
import sys
import zlib

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 13
THRESHOLD = 0.25
SPREAD = 1.7  # scale point distance in units of s


# ---------------------------------------------------------------------------------------------
# Pictures


def write_png(path, width, height, channels, data):
    """data: bytes of height rows of width * channels bytes (8-bit grey, RGB or RGBA)."""
    colour = {1: 0, 3: 2, 4: 6}[channels]
    stride = width * channels
    raw = b"".join(b"\x00" + data[y * stride:(y + 1) * stride] for y in range(height))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 6))
    png += chunk(b"IEND", b"")
    tmp = path + ".part"
    with open(tmp, "wb") as f:
        f.write(png)
    os.replace(tmp, path)


def person_picture(width, height, parts, colour=(225, 196, 172), background=(30, 30, 38)):
    """RGB picture: ellipses (cx, cy, rx, ry) of the person's colour over a dim background."""
    ys, xs = np.mgrid[0:height, 0:width]
    inside = np.zeros((height, width), dtype=bool)
    for cx, cy, rx, ry in parts:
        inside |= ((xs + 0.5 - cx) / rx) ** 2 + ((ys + 0.5 - cy) / ry) ** 2 <= 1.0
    img = np.empty((height, width, 3), dtype=np.uint8)
    img[:] = background
    img[inside] = colour
    return img


def weights_of(img):
    g = img.astype(np.float64).mean(axis=2) / 255.0
    return np.maximum(g - THRESHOLD, 0.0)


def centroid_and_spread(img):
    w = weights_of(img)
    h, wd = w.shape
    ys, xs = np.mgrid[0:h, 0:wd]
    xs = xs + 0.5
    ys = ys + 0.5
    m = w.sum()
    cx = (w * xs).sum() / m
    cy = (w * ys).sum() / m
    var = (w * xs * xs).sum() / m - cx * cx + (w * ys * ys).sum() / m - cy * cy
    return cx, cy, math.sqrt(max(var, 0.0) + 1e-6)


# ---------------------------------------------------------------------------------------------
# Skeleton and face model

# Pose landmarks in units of s from the centroid (x right, y down); the performer faces the
# camera, so her left side is on the right of the picture.
SKELETON = [
    (0.00, -1.10), (0.05, -1.30), (0.086, -1.375), (0.13, -1.33), (-0.05, -1.30),
    (-0.09, -1.375), (-0.13, -1.33), (0.22, -1.28), (-0.22, -1.28), (0.06, -0.98),
    (-0.06, -0.98), (0.45, -0.72), (-0.45, -0.72), (0.62, -0.25), (-0.62, -0.25),
    (0.66, 0.15), (-0.5755, 0.0705), (0.70, 0.22), (-0.62, 0.14), (0.66, 0.26),
    (-0.58, 0.16), (0.62, 0.20), (-0.54, 0.12), (0.28, 0.45), (-0.28, 0.45),
    (0.30, 1.10), (-0.30, 1.10), (0.30, 1.70), (-0.30, 1.70), (0.28, 1.78),
    (-0.28, 1.78), (0.38, 1.82), (-0.38, 1.82),
]

# The 256 x 256 picture of the model run, and where its three reference landmarks must land
# (nose, left eye, right wrist in input pixels).
MLTEST_REFS = {0: (157.28, 63.36), 2: (160.73, 52.37), 16: (134.26, 110.18)}
MLTEST_PARTS = [(157.28, 107.36, 35.8, 71.6)]

# Face model points (centimetres, y up, z towards the camera) of the landmarks the program reads;
# the rest lie on a dome inside the face.
FACE_POINTS = {
    4: (0, -0.46317, 7.58658), 6: (0, 2.473255, 5.788627), 10: (0, 8.261778, 4.481535),
    33: (-4.445859, 2.663991, 3.173422), 54: (-6.279331, 6.615427, 1.42585),
    67: (-3.523964, 8.005976, 3.729163), 117: (-5.258659, 0.945811, 2.974312),
    119: (-3.300681, 0.861641, 3.872784), 121: (-1.820731, 1.467954, 4.224124),
    127: (-7.743095, 2.364999, -2.005167), 129: (-1.785794, -0.978284, 4.85047),
    132: (-7.270895, -2.890917, -2.252455), 133: (-1.856432, 2.585245, 3.757904),
    136: (-5.085276, -7.17859, 0.714711), 143: (-6.407571, 2.236021, 1.560843),
    147: (-6.234883, -1.94443, 1.663542), 198: (-1.246815, 0.230297, 5.681036),
    205: (-3.832928, -1.537326, 4.137731), 263: (4.445859, 2.663991, 3.173422),
    284: (6.279331, 6.615427, 1.42585), 297: (3.523964, 8.005976, 3.729163),
    346: (5.258659, 0.945811, 2.974312), 348: (3.300681, 0.861641, 3.872784),
    350: (1.820731, 1.467954, 4.224124), 356: (7.743095, 2.364999, -2.005167),
    358: (1.785794, -0.978284, 4.85047), 361: (7.270895, -2.890917, -2.252455),
    362: (1.856432, 2.585245, 3.757904), 365: (5.085276, -7.17859, 0.714711),
    372: (6.407571, 2.236021, 1.560843), 376: (6.234883, -1.94443, 1.663542),
    420: (1.246815, 0.230297, 5.681036), 425: (3.832928, -1.537326, 4.137731),
    1: (0, -0.6, 7.7), 13: (0, -3.3, 5.9), 14: (0, -3.9, 5.8), 152: (0, -8.2, 3.6),
    168: (0, 3.5, 5.5), 234: (-7.4, 0.5, -1.5), 454: (7.4, 0.5, -1.5),
}
FACE_UNIT = 0.16  # input pixels per centimetre, in units of s


def face_model_points():
    pts = np.zeros((478, 3))
    for k in range(478):
        if k in FACE_POINTS:
            pts[k] = FACE_POINTS[k]
            continue
        # A golden-angle spiral over an ellipse of the face, raised into a dome.
        r = math.sqrt((k + 0.5) / 478.0)
        a = k * 2.399963229728653
        x = 6.5 * r * math.cos(a)
        y = 8.0 * r * math.sin(a)
        pts[k] = (x, y, 5.0 * (1.0 - r * r))
    return pts


# ---------------------------------------------------------------------------------------------
# Graph building


class Graph:
    def __init__(self, name):
        self.name = name
        self.nodes = []
        self.inits = []
        self.count = 0

    def tmp(self, base="t"):
        self.count += 1
        return "%s_%d" % (base, self.count)

    def const(self, array, dtype=np.float32):
        name = self.tmp("c")
        self.inits.append(numpy_helper.from_array(np.asarray(array, dtype=dtype), name))
        return name

    def op(self, kind, inputs, output=None, **attrs):
        out = output or self.tmp(kind.lower())
        self.nodes.append(helper.make_node(kind, inputs, [out], **attrs))
        return out

    def model(self, inputs, outputs):
        graph = helper.make_graph(self.nodes, self.name, inputs, outputs, self.inits)
        m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                              producer_name="zomo-tests")
        m.ir_version = 8
        onnx.checker.check_model(m)
        return m


def value(name, dims, elem=TensorProto.FLOAT):
    return helper.make_tensor_value_info(name, elem, dims)


def save(model, path):
    tmp = path + ".part"
    onnx.save(model, tmp)
    os.replace(tmp, path)


def blob_stats(g, x, size, scale, offset, bench):
    """From an NHWC picture input x of size x size: brightness, weight sum, centroid, spread
    (all in input pixels) as [1]-shaped tensors."""
    if bench:
        x = bench_tower(g, x, size)
    mean = g.op("ReduceMean", [x], axes=[3], keepdims=0)  # [1,H,W]
    bright = g.op("Add", [g.op("Mul", [mean, g.const(scale)]), g.const(offset)])
    w = g.op("Relu", [g.op("Sub", [bright, g.const(THRESHOLD)])])
    coords = (np.arange(size, dtype=np.float32) + 0.5)
    xs = np.tile(coords, (size, 1))[None]
    ys = np.tile(coords[:, None], (1, size))[None]
    axes = g.const([1, 2], np.int64)
    mass = g.op("ReduceSum", [w, axes], keepdims=0)  # [1]
    safe = g.op("Add", [mass, g.const([1e-6])])
    X = g.const(xs)
    Y = g.const(ys)
    cx = g.op("Div", [g.op("ReduceSum", [g.op("Mul", [w, X]), axes], keepdims=0), safe])
    cy = g.op("Div", [g.op("ReduceSum", [g.op("Mul", [w, Y]), axes], keepdims=0), safe])
    xx = g.op("Div", [g.op("ReduceSum", [g.op("Mul", [w, g.const(xs * xs)]), axes], keepdims=0), safe])
    yy = g.op("Div", [g.op("ReduceSum", [g.op("Mul", [w, g.const(ys * ys)]), axes], keepdims=0), safe])
    var = g.op("Sub", [g.op("Add", [xx, yy]),
                       g.op("Add", [g.op("Mul", [cx, cx]), g.op("Mul", [cy, cy])])])
    spread = g.op("Sqrt", [g.op("Add", [g.op("Relu", [var]), g.const([1e-6])])])
    meanw = g.op("Div", [mass, g.const([float(size * size)])])
    return bright, cx, cy, spread, meanw


def bench_tower(g, x, size):
    """Convolutions whose cost is about that of a real landmark network; their result is added
    to the picture times zero, so the outputs stay the known functions above."""
    rng = np.random.default_rng(7)
    t = g.op("Transpose", [x], perm=[0, 3, 1, 2])  # NCHW
    channels = 3
    for out_ch, stride in ((24, 2), (32, 1), (48, 2), (64, 1), (96, 2), (128, 1), (192, 2), (192, 1)):
        k = rng.normal(0, 0.05, (out_ch, channels, 3, 3)).astype(np.float32)
        t = g.op("Conv", [t, g.const(k)], pads=[1, 1, 1, 1], strides=[stride, stride])
        t = g.op("Relu", [t])
        channels = out_ch
    pooled = g.op("ReduceMean", [t], axes=[1, 2, 3], keepdims=1)  # [1,1,1,1]
    return g.op("Add", [x, g.op("Mul", [pooled, g.const([0.0])])])


def column(g, scalar):
    return g.op("Reshape", [scalar, g.const([1, 1], np.int64)])


def detector(name, size, anchors, keypoints, bench=False, swapped=False, rows=None):
    """A single-shot detector over `anchors` (n x 2 centres in 0..1). Regression columns: box
    centre, box size 2 R, then the keypoints (dx, dy in units of s from the centroid)."""
    g = Graph(name)
    x = "input"
    _, cx, cy, spread, meanw = blob_stats(g, x, size, 127.5 / 255.0, 0.5, bench)
    n = len(anchors) if rows is None else rows
    big_r = g.op("Mul", [spread, g.const([SPREAD])])
    box = g.op("Mul", [big_r, g.const([2.0])])
    cols = [column(g, cx), column(g, cy), column(g, box), column(g, box)]
    for dx, dy in keypoints:
        cols.append(column(g, g.op("Add", [cx, g.op("Mul", [spread, g.const([dx])])])))
        cols.append(column(g, g.op("Add", [cy, g.op("Mul", [spread, g.const([dy])])])))
    width = len(cols)
    centre = g.op("Concat", cols, axis=1)  # [1, width]
    anc = np.zeros((1, n, width), dtype=np.float32)
    a = np.asarray(anchors[:n] if n <= len(anchors) else
                   np.concatenate([anchors, anchors[: n - len(anchors)]]), dtype=np.float32) * size
    for j in range(width):
        if j in (2, 3):
            continue
        anc[0, :, j] = a[:, j % 2]
    reg = g.op("Sub", [g.op("Unsqueeze", [centre, g.const([1], np.int64)]), g.const(anc)],
               output="regressors")
    logit = g.op("Mul", [g.op("Sub", [meanw, g.const([0.002])]), g.const([1000.0])])
    scores = g.op("Mul", [g.op("Reshape", [logit, g.const([1, 1, 1], np.int64)]),
                          g.const(np.ones((1, n, 1)))], output="classificators")
    outs = [value("regressors", [1, n, width]), value("classificators", [1, n, 1])]
    if swapped:
        outs.reverse()
    return g.model([value(x, [1, size, size, 3])], outs)


def pose_anchors():
    pts = []
    for stride, per in ((8, 2), (16, 2), (32, 6)):
        side = math.ceil(224 / stride)
        for y in range(side):
            for x in range(side):
                for _ in range(per):
                    pts.append(((x + 0.5) / side, (y + 0.5) / side))
    return np.array(pts)


def face_anchors():
    pts = []
    for stride, per in ((8, 2), (16, 6)):
        side = 128 // stride
        for y in range(side):
            for x in range(side):
                for _ in range(per):
                    pts.append(((x + 0.5) / side, (y + 0.5) / side))
    return np.array(pts)


def pose_landmarks(offsets, bench=False, outputs=5, half=False, seg_side=256, aux=SPREAD):
    g = Graph("pose_landmarks")
    x = "input_1"
    bright, cx, cy, spread, meanw = blob_stats(g, x, 256, 1.0, 0.0, bench)
    ox = np.zeros((1, 39), np.float32)
    oy = np.zeros((1, 39), np.float32)
    for k, (dx, dy) in enumerate(offsets):
        ox[0, k], oy[0, k] = dx, dy
    oy[0, 34] = -aux
    xs = g.op("Add", [cx, g.op("Mul", [spread, g.const(ox)])])  # [1,39]
    ys = g.op("Add", [cy, g.op("Mul", [spread, g.const(oy)])])
    zs = g.op("Mul", [spread, g.const(np.full((1, 39), -0.1, np.float32))])
    vis = g.const(np.full((1, 39), 5.0, np.float32))
    pres = g.const(np.full((1, 39), 5.0, np.float32))
    axis2 = g.const([2], np.int64)
    stacked = g.op("Concat", [g.op("Unsqueeze", [t, axis2]) for t in (xs, ys, zs, vis, pres)],
                   axis=2)
    lm = g.op("Reshape", [stacked, g.const([1, 195], np.int64)])
    presence = g.op("Sigmoid", [g.op("Mul", [g.op("Sub", [meanw, g.const([0.03])]),
                                             g.const([100.0])])])
    presence = g.op("Reshape", [presence, g.const([1, 1], np.int64)])
    seg = g.op("Mul", [g.op("Sub", [bright, g.const([0.4])]), g.const([20.0])])  # [1,256,256]
    if seg_side != 256:
        seg = g.op("Slice", [seg, g.const([0, 0], np.int64), g.const([seg_side, seg_side], np.int64),
                             g.const([1, 2], np.int64)])
    seg = g.op("Reshape", [seg, g.const([1, seg_side, seg_side, 1], np.int64)])
    extra3 = g.const(np.zeros((1, 64, 64, 39), np.float32))
    extra4 = g.const(np.zeros((1, 117), np.float32))
    results = [(lm, [1, 195]), (presence, [1, 1]), (seg, [1, seg_side, seg_side, 1]),
               (extra3, [1, 64, 64, 39]), (extra4, [1, 117])][:outputs]
    names = ["Identity", "Identity_1", "Identity_2", "Identity_3", "Identity_4"]
    outs = []
    for (t, dims), name in zip(results, names):
        if half:
            g.op("Cast", [t], output=name, to=TensorProto.FLOAT16)
            outs.append(value(name, dims, TensorProto.FLOAT16))
        else:
            g.op("Identity", [t], output=name)
            outs.append(value(name, dims))
    return g.model([value(x, [1, 256, 256, 3])], outs)


def face_mesh(bench=False):
    g = Graph("face_mesh")
    x = "input_12"
    _, cx, cy, spread, meanw = blob_stats(g, x, 256, 1.0, 0.0, bench)
    pts = face_model_points() * FACE_UNIT
    ox = pts[:, 0][None].astype(np.float32)
    oy = (-pts[:, 1])[None].astype(np.float32)
    oz = (-pts[:, 2])[None].astype(np.float32)
    xs = g.op("Add", [cx, g.op("Mul", [spread, g.const(ox)])])
    ys = g.op("Add", [cy, g.op("Mul", [spread, g.const(oy)])])
    zs = g.op("Mul", [spread, g.const(oz)])
    axis2 = g.const([2], np.int64)
    stacked = g.op("Concat", [g.op("Unsqueeze", [t, axis2]) for t in (xs, ys, zs)], axis=2)
    g.op("Reshape", [stacked, g.const([1, 1, 1, 1434], np.int64)], output="Identity")
    logit = g.op("Mul", [g.op("Sub", [meanw, g.const([0.03])]), g.const([100.0])])
    g.op("Reshape", [logit, g.const([1, 1, 1, 1], np.int64)], output="Identity_1")
    blend = g.const(np.zeros((1, 52), np.float32))
    g.op("Identity", [blend], output="Identity_2")
    return g.model([value(x, [1, 256, 256, 3])],
                   [value("Identity", [1, 1, 1, 1434]), value("Identity_1", [1, 1, 1, 1]),
                    value("Identity_2", [1, 52])])


# Session-test models ---------------------------------------------------------------------------


def echo_model():
    g = Graph("echo")
    g.op("Mul", ["x", g.const([2.0])], output="double")
    g.op("ReduceSum", ["x", g.const([1], np.int64)], output="sum", keepdims=1)
    return g.model([value("x", [1, 4])], [value("double", [1, 4]), value("sum", [1, 1])])


def cast_model(elem):
    g = Graph("cast")
    g.op("Identity", ["x"], output="copy")
    g.op("Cast", ["x"], output="cast", to=elem)
    return g.model([value("x", [1, 4])], [value("copy", [1, 4]), value("cast", [1, 4], elem)])


def bound_model():
    """a (float [1,3]), ids (int64 [1,n]), keep (bool [1,3]) -> scaled = a * keep, count = n,
    hidden = a + 1."""
    g = Graph("bound")
    g.op("Mul", ["a", g.op("Cast", ["keep"], to=TensorProto.FLOAT)], output="scaled")
    shape = g.op("Shape", ["ids"])
    n = g.op("Gather", [shape, g.const([1], np.int64)], axis=0)
    g.op("Reshape", [g.op("Cast", [n], to=TensorProto.FLOAT), g.const([1, 1], np.int64)],
         output="count")
    g.op("Add", ["a", g.const([1.0])], output="hidden")
    return g.model([value("a", [1, 3]), value("ids", [1, "n"], TensorProto.INT64),
                    value("keep", [1, 3], TensorProto.BOOL)],
                   [value("scaled", [1, 3]), value("count", [1, 1]), value("hidden", [1, 3])])


def chain_model():
    g = Graph("chain")
    g.op("Mul", ["h", g.const([10.0])], output="next")
    return g.model([value("h", [1, 3])], [value("next", [1, 3])])


# ---------------------------------------------------------------------------------------------


def offsets_for_mltest():
    img = person_picture(256, 256, MLTEST_PARTS)
    cx, cy, s = centroid_and_spread(img)
    offsets = list(SKELETON)
    for k, (rx, ry) in MLTEST_REFS.items():
        offsets[k] = ((rx - cx) / s, (ry - cy) / s)
    return img, offsets


def write_pose_reference(path, img, offsets):
    h, w, _ = img.shape
    cx, cy, s = centroid_and_spread(img)
    lines = ["pose landmarks x y z visibility (tiny model)"]
    for dx, dy in offsets:
        lines.append("%.6f %.6f %.6f %.4f" % ((cx + dx * s) / w, (cy + dy * s) / h, -0.1 * s / w,
                                              0.9933))
    with open(path + ".part", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(path + ".part", path)
    grey = ((img.astype(np.float64).mean(axis=2) / 255.0 >= 0.4) * 255).astype(np.uint8)
    write_png(path[: -len(".ref.txt")] + ".mask.png", w, h, 1, grey.tobytes())


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    out = sys.argv[1]
    bench = "--bench" in sys.argv[2:]
    ml = os.path.join(out, "ml")
    data = os.path.join(out, "data")
    os.makedirs(ml, exist_ok=True)
    os.makedirs(data, exist_ok=True)

    mltest_img, offsets = offsets_for_mltest()
    pose_kp = [(0.0, 0.0), (0.0, -SPREAD), (0.0, 0.0), (0.0, 0.0)]
    face_kp = [(-0.4, -0.3), (0.4, -0.3), (0.0, 0.0), (0.0, 0.4), (-0.9, 0.0), (0.9, 0.0)]
    save(detector("pose_detector", 224, pose_anchors(), pose_kp, bench),
         os.path.join(ml, "pose_detector.onnx"))
    save(pose_landmarks(offsets, bench), os.path.join(ml, "pose_landmarks_full.onnx"))
    save(detector("face_detector", 128, face_anchors(), face_kp, bench),
         os.path.join(ml, "face_detector.onnx"))
    save(face_mesh(bench), os.path.join(ml, "face_landmarks_detector.onnx"))
    if bench:
        return 0

    # Variants for the bad-model and edge-case tests.
    bad = os.path.join(ml, "variants")
    os.makedirs(bad, exist_ok=True)
    save(detector("pose_detector", 224, pose_anchors(), pose_kp, swapped=True),
         os.path.join(bad, "pose_detector_swapped.onnx"))
    save(detector("pose_detector", 224, pose_anchors(), pose_kp, rows=2000),
         os.path.join(bad, "pose_detector_2000.onnx"))
    save(pose_landmarks(offsets, outputs=4), os.path.join(bad, "pose_landmarks_4out.onnx"))
    save(pose_landmarks(offsets, half=True), os.path.join(bad, "pose_landmarks_fp16.onnx"))
    save(pose_landmarks(offsets, seg_side=128), os.path.join(bad, "pose_landmarks_seg128.onnx"))
    save(pose_landmarks(offsets, aux=0.05), os.path.join(bad, "pose_landmarks_shortaux.onnx"))
    save(detector("face_detector", 128, face_anchors(), face_kp, swapped=True),
         os.path.join(bad, "face_detector_swapped.onnx"))
    save(echo_model(), os.path.join(ml, "echo.onnx"))
    save(cast_model(TensorProto.FLOAT16), os.path.join(ml, "cast_fp16.onnx"))
    save(cast_model(TensorProto.INT64), os.path.join(ml, "cast_int64.onnx"))
    save(bound_model(), os.path.join(ml, "bound.onnx"))
    save(chain_model(), os.path.join(ml, "chain.onnx"))

    # Pictures: the model run's 256 x 256 person, and the pose run's two frames with references.
    write_png(os.path.join(data, "pose_girl_256.png"), 256, 256, 3, mltest_img.tobytes())
    girl = person_picture(1280, 720, [(610, 170, 52, 66), (600, 380, 120, 170), (560, 610, 44, 110),
                                      (650, 610, 44, 110)])
    write_png(os.path.join(data, "pose_girl_frame.png"), 1280, 720, 3, girl.tobytes())
    write_pose_reference(os.path.join(data, "pose_girl_frame.png.ref.txt"), girl, offsets)
    stage = person_picture(1280, 552, [(905, 230, 22, 27), (900, 320, 50, 72), (885, 420, 20, 46),
                                       (915, 420, 20, 46)])
    write_png(os.path.join(data, "pose_stage_frame.png"), 1280, 552, 3, stage.tobytes())
    write_pose_reference(os.path.join(data, "pose_stage_frame.png.ref.txt"), stage, offsets)
    return 0


if __name__ == "__main__":
    sys.exit(main())
