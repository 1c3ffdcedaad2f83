#!/usr/bin/python3
"""Writes a toy ONNX network with the inputs and outputs of a portrait
matting model, so the cut-out code can be tested without the real model.

Input "input": 1 x 3 x H x W, RGB scaled to -1..1.
Output "alpha": 1 x C x H x W, alpha = sigmoid(K * (R - G)), so red is kept
(alpha ~ 1) and green is cut away (alpha ~ 0). C is 1 unless --channels asks
for more (a model of the wrong shape).
Usage: make_toy_matting.py OUTPUT.onnx [--channels C]
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

K = 12.0


def build(channels):
    weight = np.zeros((channels, 3, 1, 1), np.float32)
    weight[:, 0, 0, 0] = K
    weight[:, 1, 0, 0] = -K
    inits = [numpy_helper.from_array(weight, "w"), numpy_helper.from_array(np.zeros(channels, np.float32), "b")]
    nodes = [helper.make_node("Conv", ["input", "w", "b"], ["logit"], kernel_shape=[1, 1]),
             helper.make_node("Sigmoid", ["logit"], ["alpha"])]
    inp = helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, None, None])
    out = helper.make_tensor_value_info("alpha", TensorProto.FLOAT, [1, channels, None, None])
    graph = helper.make_graph(nodes, "toy_matting", [inp], [out], inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)], producer_name="toy_matting")
    model.ir_version = 6
    onnx.checker.check_model(model)
    return model


if __name__ == "__main__":
    args = sys.argv[1:]
    channels = 1
    if len(args) == 3 and args[1] == "--channels":
        channels = int(args[2])
        args = args[:1]
    if len(args) != 1:
        sys.exit("usage: make_toy_matting.py OUTPUT.onnx [--channels C]")
    onnx.save(build(channels), args[0])
