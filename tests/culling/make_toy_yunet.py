#!/usr/bin/python3
"""Writes a toy ONNX network with the inputs and outputs of the 2023 YuNet
face model, so the real decoding code can be tested without the real model.

Input "input": 1 x 3 x H x W, BGR values 0..255 (H and W multiples of 32).
Outputs cls_S, obj_S (1 x N x 1), bbox_S (1 x N x 4), kps_S (1 x N x 10) for
the strides S = 8, 16, 32, N = (H / S) * (W / S), cells in row-major order.

Each stride watches one colour channel: stride 8 the red channel, 16 the
green one, 32 the blue one. cls of a cell is the mean of that channel (0..1)
over the cell and its eight neighbours; obj is 0.81 everywhere, so the score
sqrt(cls * obj) reaches 0.9 only at the centre cell of a pure-colour square
of 3 x 3 cells aligned to the stride grid, and stays below the 0.75
threshold on its edge cells. Such a square of side 3S with its top-left
corner at (X, Y) (multiples of S) is therefore detected once, as the face

    box        x = X, y = Y, w = h = 3S
    right eye  (X + 1.0S, Y + 1.1S)     left eye   (X + 2.0S, Y + 1.1S)
    nose       (X + 1.5S, Y + 1.5S)
    mouth      (X + 1.1S, Y + 1.9S) and (X + 1.9S, Y + 1.9S)
    score      0.9

(a pure green 48 x 48 square on black, for example, is one face at stride 16).
Usage: make_toy_yunet.py OUTPUT.onnx
"""
import math
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

STRIDES = (8, 16, 32)
CHANNEL = {8: 2, 16: 1, 32: 0}  # BGR index watched by each stride
BBOX = (0.5, 0.5, math.log(3.0), math.log(3.0))
# Landmarks in cell units from the centre cell's top-left corner.
KPS = (0.0, 0.1, 1.0, 0.1, 0.5, 0.5, 0.1, 0.9, 0.9, 0.9)


def const(name, array):
    return numpy_helper.from_array(np.asarray(array, dtype=np.float32), name)


def shape_const(name, values):
    return numpy_helper.from_array(np.asarray(values, dtype=np.int64), name)


def build():
    nodes, inits, outputs = [], [], []
    inits += [shape_const("shape_n1", [1, -1, 1]), shape_const("shape_n4", [1, -1, 4]),
              shape_const("shape_n10", [1, -1, 10])]
    for s in STRIDES:
        pick = np.zeros((1, 3, 1, 1), np.float32)
        pick[0, CHANNEL[s], 0, 0] = 1.0 / 255.0
        inits += [const(f"pick_{s}", pick),
                  const(f"mean3_{s}", np.full((1, 1, 3, 3), 1.0 / 9.0)),
                  const(f"zero1_{s}", np.zeros((1, 1, 1, 1))),
                  const(f"objb_{s}", [0.81]),
                  const(f"zero4_{s}", np.zeros((4, 1, 1, 1))),
                  const(f"bboxb_{s}", BBOX),
                  const(f"zero10_{s}", np.zeros((10, 1, 1, 1))),
                  const(f"kpsb_{s}", KPS)]
        nodes += [
            helper.make_node("Conv", ["input", f"pick_{s}"], [f"chan_{s}"], kernel_shape=[1, 1]),
            helper.make_node("AveragePool", [f"chan_{s}"], [f"cell_{s}"], kernel_shape=[s, s], strides=[s, s]),
            helper.make_node("Conv", [f"cell_{s}", f"mean3_{s}"], [f"v_{s}"], kernel_shape=[3, 3], pads=[1, 1, 1, 1]),
            helper.make_node("Reshape", [f"v_{s}", "shape_n1"], [f"cls_{s}"]),
            helper.make_node("Conv", [f"v_{s}", f"zero1_{s}", f"objb_{s}"], [f"objmap_{s}"], kernel_shape=[1, 1]),
            helper.make_node("Reshape", [f"objmap_{s}", "shape_n1"], [f"obj_{s}"]),
            helper.make_node("Conv", [f"v_{s}", f"zero4_{s}", f"bboxb_{s}"], [f"bboxmap_{s}"], kernel_shape=[1, 1]),
            helper.make_node("Transpose", [f"bboxmap_{s}"], [f"bboxt_{s}"], perm=[0, 2, 3, 1]),
            helper.make_node("Reshape", [f"bboxt_{s}", "shape_n4"], [f"bbox_{s}"]),
            helper.make_node("Conv", [f"v_{s}", f"zero10_{s}", f"kpsb_{s}"], [f"kpsmap_{s}"], kernel_shape=[1, 1]),
            helper.make_node("Transpose", [f"kpsmap_{s}"], [f"kpst_{s}"], perm=[0, 2, 3, 1]),
            helper.make_node("Reshape", [f"kpst_{s}", "shape_n10"], [f"kps_{s}"]),
        ]
    for kind, width in (("cls", 1), ("obj", 1), ("bbox", 4), ("kps", 10)):
        for s in STRIDES:
            outputs.append(helper.make_tensor_value_info(f"{kind}_{s}", TensorProto.FLOAT, [1, None, width]))
    inp = helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, None, None])
    graph = helper.make_graph(nodes, "toy_yunet", [inp], outputs, inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)], producer_name="toy_yunet")
    model.ir_version = 6
    onnx.checker.check_model(model)
    return model


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_toy_yunet.py OUTPUT.onnx")
    onnx.save(build(), sys.argv[1])
