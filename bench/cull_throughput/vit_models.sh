#!/usr/bin/env bash
# Writes resource folders for cull_throughput with an embedding model of the
# real one's size (random ViT-S/14 at 224 x 224: 12 blocks, width 384,
# 6 heads, 257 tokens, ~22 M parameters) and the toy face model:
#   vit_models.sh OUT   ->  OUT/float/models/...  and  OUT/dynamic/models/...
# then: cull_throughput --res OUT/dynamic [count]
set -euo pipefail
out=${1:?usage: vit_models.sh OUT}
src=$(cd "$(dirname "$0")/../.." && pwd)
for form in float dynamic; do
  dir="$out/$form/models"
  mkdir -p "$dir"
  /usr/bin/python3 "$src/tests/onnxfit/make_vit.py" model "$dir/dinov2_small_uint8.onnx" "$form" vits14
  /usr/bin/python3 "$src/tests/onnxfit/make_vit.py" pca "$dir/pca_dinov2_32.npz" vits14
  /usr/bin/python3 "$src/tests/culling/make_toy_yunet.py" "$dir/face_detection_yunet_2023mar.onnx"
done
