#!/usr/bin/python3
"""ViT-like image encoders in the forms exporters and quantisers write, with
numpy reference outputs, for the model-adapter tests and the benchmark.

  make_vit.py model OUT.onnx FORM [SIZE]    writes the encoder
  make_vit.py pca OUT.npz [SIZE]            writes a projection archive
  make_vit.py expect FORM IN.f32 OUT.f32 [SIZE]
      reads a (1, 3, 224, 224) float32 input, writes the first output
      (1, tokens, width) as float32 computed with numpy
  make_vit.py broken OUT.onnx KIND          writes a model the adapter refuses

FORM: "float" (LayerNormalization, shape sub-graphs, Erf GELU), "dynamic"
(weights int8/uint8 with scales and zero points behind DynamicQuantizeLinear,
MatMulInteger / ConvInteger, Cast and Mul, as dynamic quantisation writes
them), "qdq" (DequantizeLinear on constant weights, QuantizeLinear /
DequantizeLinear pairs on activations) and "dequant" (the float form with the
dynamic form's weights dequantised: what the adapter turns "dynamic" into).
SIZE: "toy" (patch 16, width 64, 2 blocks, 4 heads) or "vits14" (patch 14,
width 384, 12 blocks, 6 heads: 257 tokens, about 22 M parameters).
Input "pixel_values" (1, 3, 224, 224); outputs "last_hidden_state" and
"pooler_output" (the class token). As DINOv2 exports do, the position
embeddings are stored for another grid (9 x 9, 37 x 37) and resized bicubically
to the patch grid with scales computed from the input's shape.
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

SIZES = {
    "toy": dict(patch=16, width=64, blocks=2, heads=4, mlp=128, pos_grid=9),
    "vits14": dict(patch=14, width=384, blocks=12, heads=6, mlp=1536, pos_grid=37),
}
SIDE = 224
EPS = 1e-6


def params(size, seed=7):
    c = SIZES[size]
    d, p = c["width"], c["patch"]
    tokens = c["pos_grid"] ** 2 + 1
    rng = np.random.default_rng(seed)

    def n(*shape, std=0.02):
        return rng.normal(0, std, shape).astype(np.float32)

    w = {
        "patch_w": n(d, 3, p, p, std=0.05), "patch_b": n(d),
        "cls": n(1, 1, d, std=0.5), "pos": n(1, tokens, d, std=0.5),
        "ln_w": (1 + n(d, std=0.1)), "ln_b": n(d, std=0.1),
    }
    for i in range(c["blocks"]):
        std = 1.0 / np.sqrt(d)
        for k in ("q", "k", "v", "o"):
            w[f"b{i}_{k}_w"] = n(d, d, std=std)
            w[f"b{i}_{k}_b"] = n(d)
        w[f"b{i}_fc1_w"] = n(d, c["mlp"], std=std)
        w[f"b{i}_fc1_b"] = n(c["mlp"])
        w[f"b{i}_fc2_w"] = n(c["mlp"], d, std=1.0 / np.sqrt(c["mlp"]))
        w[f"b{i}_fc2_b"] = n(d)
        for k in ("ln1", "ln2"):
            w[f"b{i}_{k}_w"] = 1 + n(d, std=0.1)
            w[f"b{i}_{k}_b"] = n(d, std=0.1)
        w[f"b{i}_ls1"] = np.full(d, 0.5, np.float32) + n(d, std=0.1)
        w[f"b{i}_ls2"] = np.full(d, 0.5, np.float32) + n(d, std=0.1)
    return c, w


# ---- weight quantisation (as a dynamic quantiser stores it) ----

def quant_weight(name, wt):
    """int8 symmetric per output column for most weights; uint8 with zero
    points for the patch embedding and every fc2, per column or per tensor,
    so both kinds and both granularities occur."""
    conv = wt.ndim == 4
    axis_cols = 0 if conv else 1
    use_uint8 = conv or name.endswith("fc2_w")
    per_channel = conv or not name.endswith("_o_w")
    red = tuple(a for a in range(wt.ndim) if a != axis_cols) if per_channel else None
    if use_uint8:
        lo = np.minimum(wt.min(axis=red, keepdims=True), 0)
        hi = np.maximum(wt.max(axis=red, keepdims=True), 0)
        scale = ((hi - lo) / 255).astype(np.float32)
        zp = np.clip(np.rint(-lo / scale), 0, 255).astype(np.uint8)
        q = np.clip(np.rint(wt / scale) + zp, 0, 255).astype(np.uint8)
    else:
        scale = (np.abs(wt).max(axis=red, keepdims=True) / 127).astype(np.float32)
        zp = np.zeros_like(scale, dtype=np.int8)
        q = np.clip(np.rint(wt / scale), -127, 127).astype(np.int8)
    return q, scale, zp


def dequant(q, scale, zp):
    return ((q.astype(np.float32) - zp.astype(np.float32)) * scale).astype(np.float32)


def flat(a, conv):
    """Scale / zero point as stored: a scalar per tensor, else one per column
    (MatMul) or output channel (Conv)."""
    return a.reshape(()) if a.size == 1 else a.reshape(-1)


def dynamic_quant_act(x):
    x = x.astype(np.float32)
    lo, hi = min(float(x.min()), 0.0), max(float(x.max()), 0.0)
    scale = np.float32((hi - lo) / 255) if hi > lo else np.float32(1.0)
    zp = np.float32(np.clip(np.rint(-lo / scale), 0, 255))
    q = np.clip(np.rint(x / scale) + zp, 0, 255)
    return q, scale, zp


# ---- graph ----

class Builder:
    def __init__(self, form, c, w):
        self.form, self.c, self.w = form, c, w
        self.nodes, self.inits, self.n = [], [], 0
        self.consts = {}

    def name(self, base):
        self.n += 1
        return f"{base}_{self.n}"

    def init(self, name, arr):
        self.inits.append(numpy_helper.from_array(np.asarray(arr), name))
        return name

    def const(self, arr, dtype):
        key = (np.asarray(arr, dtype).tobytes(), np.asarray(arr).shape, dtype)
        if key not in self.consts:
            self.consts[key] = self.init(self.name("c"), np.asarray(arr, dtype))
        return self.consts[key]

    def op(self, kind, inputs, n_out=1, **attrs):
        outs = [self.name(kind.lower()) for _ in range(n_out)]
        self.nodes.append(helper.make_node(kind, inputs, outs, name=self.name("n_" + kind), **attrs))
        return outs[0] if n_out == 1 else outs

    def weight(self, key):
        wt = self.w[key]
        if self.form == "dequant":
            return self.init(key, dequant(*quant_weight(key, wt)))
        return self.init(key, wt)

    def act_qdq(self, x):
        s = self.const(np.float32(0.05), np.float32)
        z = self.const(np.uint8(128), np.uint8)
        return self.op("DequantizeLinear", [self.op("QuantizeLinear", [x, s, z]), s, z])

    def qdq_weight(self, key, conv):
        q, scale, zp = quant_weight(key, self.w[key])
        names = [self.init(key + "_q", q), self.init(key + "_s", flat(scale, conv)),
                 self.init(key + "_z", flat(zp, conv))]
        attrs = {"axis": 0 if conv else 1} if scale.size > 1 else {}
        return self.op("DequantizeLinear", names, **attrs)

    def integer_op(self, kind, x, key, conv, **attrs):
        q, scale, zp = quant_weight(key, self.w[key])
        xq, xs, xz = self.op("DynamicQuantizeLinear", [x], n_out=3)
        wq = self.init(key + "_q", q)
        wz = self.init(key + "_z", flat(zp, conv))
        acc = self.op(kind, [xq, wq, xz, wz], **attrs)
        f = self.op("Cast", [acc], to=TensorProto.FLOAT)
        ws = scale.reshape(-1, 1, 1) if conv and scale.size > 1 else flat(scale, conv)
        s = self.op("Mul", [xs, self.init(key + "_s", ws)])
        return self.op("Mul", [f, s])

    def linear(self, x, key):
        if self.form == "dynamic":
            y = self.integer_op("MatMulInteger", x, key + "_w", False)
        elif self.form == "qdq":
            y = self.op("MatMul", [self.act_qdq(x), self.qdq_weight(key + "_w", False)])
        else:
            y = self.op("MatMul", [x, self.weight(key + "_w")])
        return self.op("Add", [y, self.init(key + "_b", self.w[key + "_b"])])

    def layer_norm(self, x, key):
        return self.op("LayerNormalization", [x, self.init(key + "_w", self.w[key + "_w"]),
                                              self.init(key + "_b", self.w[key + "_b"])],
                       axis=-1, epsilon=EPS)

    def dims(self, x, idx):
        """Unsqueezed dims of x's shape, as exporters write them."""
        s = self.op("Shape", [x])
        g = self.op("Gather", [s, self.const(idx, np.int64)], axis=0)
        return self.op("Unsqueeze", [g, self.const([0], np.int64)])

    def position(self, pe):
        """Position embeddings resized from their stored grid to pe's grid."""
        d, gp = self.c["width"], self.c["pos_grid"]
        pos = self.init("pos", self.w["pos"])
        i64 = np.int64
        cls = self.op("Slice", [pos, self.const([0], i64), self.const([1], i64), self.const([1], i64)])
        grid = self.op("Slice", [pos, self.const([1], i64), self.const([gp * gp + 1], i64), self.const([1], i64)])
        grid = self.op("Transpose", [self.op("Reshape", [grid, self.const([1, gp, gp, d], i64)])], perm=[0, 3, 1, 2])
        side = self.op("Cast", [self.op("Gather", [self.op("Shape", [pe]), self.const([2, 3], i64)], axis=0)],
                       to=TensorProto.FLOAT)
        factor = self.op("Div", [self.op("Add", [side, self.const(0.1, np.float32)]), self.const(float(gp), np.float32)])
        scales = self.op("Concat", [self.const([1.0, 1.0], np.float32), factor], axis=0)
        grid = self.op("Resize", [grid, "", scales], mode="cubic", coordinate_transformation_mode="pytorch_half_pixel")
        grid = self.op("Reshape", [self.op("Transpose", [grid], perm=[0, 2, 3, 1]), self.const([1, -1, d], i64)])
        return self.op("Concat", [cls, grid], axis=1)

    def build(self):
        c, d, heads = self.c, self.c["width"], self.c["heads"]
        p, dh = c["patch"], d // heads
        x = "pixel_values"
        if self.form == "dynamic":
            pe = self.integer_op("ConvInteger", x, "patch_w", True, kernel_shape=[p, p], strides=[p, p])
        else:
            src = self.act_qdq(x) if self.form == "qdq" else x
            w = self.qdq_weight("patch_w", True) if self.form == "qdq" else self.weight("patch_w")
            pe = self.op("Conv", [src, w], kernel_shape=[p, p], strides=[p, p])
        pe = self.op("Add", [pe, self.init("patch_b", self.w["patch_b"].reshape(d, 1, 1))])
        # (1, d, g, g) -> (1, d, g*g) with a shape computed from the input.
        shp = self.op("Concat", [self.dims(pe, 0), self.dims(pe, 1), self.const([-1], np.int64)], axis=0)
        tok = self.op("Transpose", [self.op("Reshape", [pe, shp])], perm=[0, 2, 1])
        bsz = self.op("Concat", [self.dims(tok, 0), self.const([1, 1], np.int64)], axis=0)
        cls = self.op("Expand", [self.init("cls", self.w["cls"]), bsz])
        h = self.op("Concat", [cls, tok], axis=1)
        h = self.op("Add", [h, self.position(pe)])
        for i in range(c["blocks"]):
            b = f"b{i}"
            y = self.layer_norm(h, b + "_ln1")
            split = self.op("Concat", [self.dims(y, 0), self.dims(y, 1),
                                       self.const([heads, dh], np.int64)], axis=0)
            q, k, v = (self.op("Reshape", [self.linear(y, f"{b}_{n}"), split]) for n in "qkv")
            q = self.op("Transpose", [q], perm=[0, 2, 1, 3])
            k = self.op("Transpose", [k], perm=[0, 2, 3, 1])
            v = self.op("Transpose", [v], perm=[0, 2, 1, 3])
            att = self.op("Div", [self.op("MatMul", [q, k]), self.const(np.sqrt(dh), np.float32)])
            att = self.op("Softmax", [att], axis=-1)
            o = self.op("Transpose", [self.op("MatMul", [att, v])], perm=[0, 2, 1, 3])
            merge = self.op("Concat", [self.dims(o, 0), self.dims(o, 1), self.const([d], np.int64)], axis=0)
            o = self.linear(self.op("Reshape", [o, merge]), f"{b}_o")
            h = self.op("Add", [h, self.op("Mul", [o, self.init(b + "_ls1", self.w[b + "_ls1"])])])
            y = self.linear(self.layer_norm(h, b + "_ln2"), f"{b}_fc1")
            e = self.op("Erf", [self.op("Div", [y, self.const(np.sqrt(2.0), np.float32)])])
            y = self.op("Mul", [self.op("Mul", [y, self.const(0.5, np.float32)]),
                                self.op("Add", [e, self.const(1.0, np.float32)])])
            y = self.linear(y, f"{b}_fc2")
            h = self.op("Add", [h, self.op("Mul", [y, self.init(b + "_ls2", self.w[b + "_ls2"])])])
        h = self.layer_norm(h, "ln")
        self.nodes.append(helper.make_node("Identity", [h], ["last_hidden_state"]))
        self.nodes.append(helper.make_node("Gather", ["last_hidden_state", self.const(0, np.int64)],
                                           ["pooler_output"], axis=1))
        graph = helper.make_graph(
            self.nodes, "vit",
            [helper.make_tensor_value_info("pixel_values", TensorProto.FLOAT, ["batch", 3, SIDE, SIDE])],
            [helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, ["batch", None, d]),
             helper.make_tensor_value_info("pooler_output", TensorProto.FLOAT, ["batch", d])],
            self.inits)
        m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
        m.ir_version = 8
        onnx.checker.check_model(m)
        return m


# ---- numpy reference ----

def cubic_resize_axis(a, axis, out_len, scale, coeff=-0.75):
    """Bicubic resize along one axis: pytorch_half_pixel coordinates, edges
    clamped (what ONNX Resize and PyTorch's bicubic compute)."""
    n = a.shape[axis]

    def k(t):
        t = abs(t)
        if t <= 1:
            return ((coeff + 2) * t - (coeff + 3)) * t * t + 1
        if t < 2:
            return ((coeff * t - 5 * coeff) * t + 8 * coeff) * t - 4 * coeff
        return 0.0

    rows = []
    for o in range(out_len):
        x = (o + 0.5) / scale - 0.5 if out_len > 1 else 0.0
        x0 = int(np.floor(x))
        r = x - x0
        acc = 0
        for j in range(-1, 3):
            acc = acc + k(r - j) * np.take(a, min(max(x0 + j, 0), n - 1), axis=axis).astype(np.float64)
        rows.append(acc)
    return np.stack(rows, axis=axis)


def position(pos, gp, g):
    d = pos.shape[-1]
    grid = pos[1:].reshape(gp, gp, d)
    scale = float(np.float32((np.float32(g) + np.float32(0.1)) / np.float32(gp)))
    grid = cubic_resize_axis(cubic_resize_axis(grid, 0, g, scale), 1, g, scale)
    return np.concatenate([pos[:1], grid.reshape(g * g, d).astype(np.float32)], 0)


def reference(form, x, size):
    c, w = params(size)
    d, heads, p = c["width"], c["heads"], c["patch"]
    dh, g = d // heads, SIDE // p
    x = x.astype(np.float32)

    def lin(v, key):
        wt = w[key + "_w"]
        if form == "dynamic":
            q, scale, zp = quant_weight(key + "_w", wt)
            vq, vs, vz = dynamic_quant_act(v)
            acc = (vq - vz).astype(np.float64) @ (q.astype(np.float64) - zp.astype(np.float64))
            y = acc.astype(np.float32) * (vs * scale)
        else:
            if form in ("dequant", "qdq"):
                wt = dequant(*quant_weight(key + "_w", wt))
            y = v @ wt
        return (y + w[key + "_b"]).astype(np.float32)

    def ln(v, key):
        m = v.mean(-1, keepdims=True)
        var = ((v - m) ** 2).mean(-1, keepdims=True)
        return ((v - m) / np.sqrt(var + EPS) * w[key + "_w"] + w[key + "_b"]).astype(np.float32)

    pw = w["patch_w"]
    patches = x.reshape(3, g, p, g, p).transpose(1, 3, 0, 2, 4).reshape(g * g, 3 * p * p)
    if form == "dynamic":
        q, scale, zp = quant_weight("patch_w", pw)
        xq, xs, xz = dynamic_quant_act(patches)
        acc = (xq - xz) @ (q.reshape(d, -1).astype(np.float64) - zp.reshape(d, 1)).T
        tok = acc.astype(np.float32) * (xs * scale.reshape(1, d))
    else:
        if form in ("dequant", "qdq"):
            pw = dequant(*quant_weight("patch_w", pw))
        tok = patches @ pw.reshape(d, -1).T
    tok = tok + w["patch_b"]
    h = np.concatenate([w["cls"][0], tok], 0) + position(w["pos"][0], c["pos_grid"], g)
    h = h.astype(np.float32)
    erf = np.vectorize(__import__("math").erf)
    for i in range(c["blocks"]):
        b = f"b{i}"
        y = ln(h, b + "_ln1")
        q, k, v = (lin(y, f"{b}_{n}").reshape(-1, heads, dh).transpose(1, 0, 2) for n in "qkv")
        a = q @ k.transpose(0, 2, 1) / np.float32(np.sqrt(dh))
        a = np.exp(a - a.max(-1, keepdims=True))
        a = a / a.sum(-1, keepdims=True)
        o = (a @ v).transpose(1, 0, 2).reshape(-1, d)
        h = h + lin(o, f"{b}_o") * w[b + "_ls1"]
        y = lin(ln(h, b + "_ln2"), f"{b}_fc1")
        y = y * 0.5 * (1 + erf(y / np.sqrt(2.0)))
        h = (h + lin(y.astype(np.float32), f"{b}_fc2") * w[b + "_ls2"]).astype(np.float32)
    return ln(h, "ln")[None]


def broken(kind):
    """Models the adapter cannot make runnable, one reason each."""
    x = helper.make_tensor_value_info("pixel_values", TensorProto.FLOAT, [1, 3, SIDE, SIDE])
    y = helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, [1, 3, SIDE, SIDE])
    inits, opset = [], [helper.make_opsetid("", 17)]
    if kind == "vendor-op":  # an operator of another domain
        nodes = [helper.make_node("FusedMatMul", ["pixel_values", "pixel_values"], ["last_hidden_state"],
                                  domain="com.microsoft")]
        opset.append(helper.make_opsetid("com.microsoft", 1))
    elif kind == "variable-weights":  # MatMulInteger whose weights are not constant
        nodes = [helper.make_node("DynamicQuantizeLinear", ["pixel_values"], ["q", "s", "z"]),
                 helper.make_node("MatMulInteger", ["q", "q", "z", "z"], ["acc"]),
                 helper.make_node("Cast", ["acc"], ["f"], to=TensorProto.FLOAT),
                 helper.make_node("Mul", ["f", "s"], ["last_hidden_state"])]
    elif kind == "einsum":  # a standard operator OpenCV 4.6 has no layer for
        nodes = [helper.make_node("Einsum", ["pixel_values"], ["last_hidden_state"], equation="bchw->bhwc")]
    else:
        raise SystemExit("unknown kind " + kind)
    m = helper.make_model(helper.make_graph(nodes, "broken", [x], [y], inits), opset_imports=opset)
    m.ir_version = 8
    return m


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "model":
        size = sys.argv[4] if len(sys.argv) > 4 else "toy"
        onnx.save(Builder(sys.argv[3], *params(size)).build(), sys.argv[2])
    elif cmd == "pca":
        size = sys.argv[3] if len(sys.argv) > 3 else "toy"
        d = SIZES[size]["width"]
        rng = np.random.default_rng(11)
        np.savez(sys.argv[2], mu=rng.normal(0, 0.1, d).astype(np.float32),
                 w=rng.normal(0, 1, (32, d)).astype(np.float32))
    elif cmd == "expect":
        size = sys.argv[5] if len(sys.argv) > 5 else "toy"
        x = np.fromfile(sys.argv[3], dtype=np.float32).reshape(3, SIDE, SIDE)
        reference(sys.argv[2], x, size).astype(np.float32).tofile(sys.argv[4])
    elif cmd == "broken":
        onnx.save(broken(sys.argv[3]), sys.argv[2])
    else:
        raise SystemExit(__doc__)
