"""Toy image-embedding model and projection archive for the culling tests.

  toy_embedder.py model DIR [VARIANT]   writes dinov2_small_uint8.onnx and
                                        pca_dinov2_32.npz into DIR
  toy_embedder.py expect RAW            prints the embedding of a 224x224 RGB
                                        raw image, computed with numpy

The model keeps the real one's contract: input "pixel_values" (1, 3, 224, 224),
first output (1, tokens, D) whose token 0 summarises the whole image. Token 0
is the mean of a ReLU patch embedding, token 1 its maximum; a second output
("pooler_output") comes after the first.
"""
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

D = 48
K = 16
MEAN = np.array([0.485, 0.456, 0.406], dtype=np.float32)
STD = np.array([0.229, 0.224, 0.225], dtype=np.float32)


def weights():
    rng = np.random.default_rng(20240521)
    conv_w = rng.normal(0, 0.05, (D, 3, K, K)).astype(np.float32)
    conv_b = rng.normal(0, 0.1, (D,)).astype(np.float32)
    mu = rng.normal(0, 0.05, (D,)).astype(np.float32)
    w = rng.normal(0, 1.0, (32, D)).astype(np.float32)
    return conv_w, conv_b, mu, w


def model_proto(input_name="pixel_values"):
    conv_w, conv_b, _, _ = weights()
    init = [
        numpy_helper.from_array(conv_w, "conv_w"),
        numpy_helper.from_array(conv_b, "conv_b"),
        numpy_helper.from_array(np.array([1, 1, D], dtype=np.int64), "tok_shape"),
        numpy_helper.from_array(np.array([1, D], dtype=np.int64), "pool_shape"),
    ]
    nodes = [
        helper.make_node("Conv", [input_name, "conv_w", "conv_b"], ["patches"],
                         kernel_shape=[K, K], strides=[K, K]),
        helper.make_node("Relu", ["patches"], ["act"]),
        helper.make_node("GlobalAveragePool", ["act"], ["avg"]),
        helper.make_node("GlobalMaxPool", ["act"], ["mx"]),
        helper.make_node("Reshape", ["avg", "tok_shape"], ["tok0"]),
        helper.make_node("Reshape", ["mx", "tok_shape"], ["tok1"]),
        helper.make_node("Concat", ["tok0", "tok1"], ["last_hidden_state"], axis=1),
        helper.make_node("Reshape", ["mx", "pool_shape"], ["pooler_output"]),
    ]
    graph = helper.make_graph(
        nodes, "toy_embedder",
        [helper.make_tensor_value_info(input_name, TensorProto.FLOAT, [1, 3, 224, 224])],
        [helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, [1, 2, D]),
         helper.make_tensor_value_info("pooler_output", TensorProto.FLOAT, [1, D])],
        init)
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    m.ir_version = 8
    onnx.checker.check_model(m)
    return m


def write_model(out, variant):
    model_path = os.path.join(out, "dinov2_small_uint8.onnx")
    npz_path = os.path.join(out, "pca_dinov2_32.npz")
    if variant == "garbage-model":
        with open(model_path, "wb") as f:
            f.write(b"\x08\x07this is not an onnx model" * 10)
    else:
        onnx.save(model_proto("x" if variant == "other-input" else "pixel_values"), model_path)
    _, _, mu, w = weights()
    arrays = {"mu": mu, "w": w}
    if variant == "fortran":
        arrays["w"] = np.asfortranarray(w)
    elif variant == "big-endian":
        arrays["w"] = w.astype(">f4")
    elif variant == "object":
        arrays["mu"] = np.array([mu], dtype=object)
    elif variant == "narrow":
        arrays["w"] = w[:, : D - 1].copy()
    elif variant == "zero":
        arrays["w"] = np.zeros_like(w)
    elif variant == "no-mu":
        del arrays["mu"]
    elif variant == "float64":
        arrays = {"mu": mu.astype(np.float64), "w": w.astype(np.float64)}
    if variant == "compressed":
        np.savez_compressed(npz_path, **arrays)
    else:
        np.savez(npz_path, **arrays)


def expect(raw_path):
    conv_w, conv_b, mu, w = weights()
    x = np.fromfile(raw_path, dtype=np.uint8).reshape(224, 224, 3).astype(np.float32)
    x = (x / np.float32(255.0) - MEAN) / STD
    x = x.transpose(2, 0, 1).reshape(3, 224 // K, K, 224 // K, K)
    act = np.einsum("ocyx,ciyjx->oij", conv_w, x) + conv_b[:, None, None]
    tok0 = np.maximum(act, 0).mean(axis=(1, 2)).astype(np.float32)
    v = (tok0 - mu) @ w.T
    v = v / (np.linalg.norm(v) + np.float32(1e-9))
    print(json.dumps([round(float(a), 4) for a in v]))


if __name__ == "__main__":
    if sys.argv[1] == "model":
        write_model(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "good")
    else:
        expect(sys.argv[2])
