/*
 * Computes the results of ONNX nodes from constant inputs, so that a graph can be folded. A tensor
 * becomes a Const, which keeps its values as doubles in `f` or as 64-bit integers in `i`, its ONNX
 * type deciding which; from_proto and to_proto convert at either end. evaluate picks a helper by
 * the node's operator and by the opset, which settles whether parameters such as axes are inputs
 * or attributes. A nullopt means that the node could not be computed here, while a result beyond
 * the size limit throws TooLarge. Slices and transposes share one strided copy, and resizing works
 * one axis at a time.
 */
#include "onnxfit/consts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

namespace onnxfit::detail {

using onnx::TensorProto;

namespace {

// Decides where a Const keeps its values: `f` for these two types, `i` for the others. Half floats
// are in neither this list nor the next, so from_proto refuses them.
bool floating_type(int t) {
  return t == TensorProto::FLOAT || t == TensorProto::DOUBLE;
}

// Types whose values are kept as int64. UINT64 is absent because its upper half would not fit, and
// from_proto then refuses such a tensor.
bool integer_type(int t) {
  switch (t) {
    case TensorProto::UINT8:
    case TensorProto::INT8:
    case TensorProto::UINT16:
    case TensorProto::INT16:
    case TensorProto::INT32:
    case TensorProto::INT64:
    case TensorProto::UINT32:
    case TensorProto::BOOL:
      return true;
    default:
      return false;
  }
}

// Bytes one element takes in a tensor's raw data. The default covers DOUBLE and INT64, the two
// 8-byte types from_proto accepts.
std::size_t item_size(int t) {
  switch (t) {
    case TensorProto::UINT8:
    case TensorProto::INT8:
    case TensorProto::BOOL:
      return 1;
    case TensorProto::UINT16:
    case TensorProto::INT16:
      return 2;
    case TensorProto::FLOAT:
    case TensorProto::INT32:
    case TensorProto::UINT32:
      return 4;
    default:
      return 8;
  }
}

template <typename T>
T read_le(const char* p) {
  // Copied rather than read through a cast pointer, since bytes inside a string need not be
  // aligned for T.
  T v;
  std::memcpy(&v, p, sizeof v);  // the build targets little-endian machines
  return v;
}

// Integer value saturated to the range of type t.
std::int64_t saturate(double v, int t) {
  double lo = double(std::numeric_limits<std::int64_t>::min()), hi = double(std::numeric_limits<std::int64_t>::max());
  switch (t) {
    case TensorProto::UINT8: lo = 0, hi = 255; break;
    case TensorProto::INT8: lo = -128, hi = 127; break;
    case TensorProto::UINT16: lo = 0, hi = 65535; break;
    case TensorProto::INT16: lo = -32768, hi = 32767; break;
    case TensorProto::INT32: lo = -2147483648.0, hi = 2147483647.0; break;
    case TensorProto::UINT32: lo = 0, hi = 4294967295.0; break;
    // A test for nonzero instead of a clamp: -3 becomes 1, where clamping to 0..1 would give 0.
    case TensorProto::BOOL: return v != 0;
    default: break;
  }
  return std::int64_t(std::clamp(v, lo, hi));
}

Const convert(const Const& c, int to) {
  Const out;
  out.type = to;
  out.dims = c.dims;
  const std::size_t n = c.size();
  // A FLOAT result is rounded through float, so the double that stores it holds exactly the value
  // a 32-bit tensor would.
  if (floating_type(to)) {
    out.f.resize(n);
    for (std::size_t k = 0; k < n; ++k)
      out.f[k] = to == TensorProto::FLOAT ? double(float(c.at(k))) : c.at(k);
  } else {
    // Floats lose their fraction towards zero before the clamp: 300.7 to UINT8 gives 300, then
    // 255, and -1.5 to INT8 gives -1. Integers going to INT64 are copied directly, because a trip
    // through double would change values beyond 2^53.
    out.i.resize(n);
    for (std::size_t k = 0; k < n; ++k)
      out.i[k] = c.floating() ? saturate(std::trunc(c.f[k]), to) : (to == TensorProto::INT64 ? c.i[k] : saturate(double(c.i[k]), to));
  }
  return out;
}

// The pointer leads into the node itself, so it holds only while the node's attributes stay as
// they are.
const onnx::AttributeProto* attr(const onnx::NodeProto& n, const char* name) {
  for (const auto& a : n.attribute())
    if (a.name() == name) return &a;
  return nullptr;
}

std::int64_t attr_int(const onnx::NodeProto& n, const char* name, std::int64_t def) {
  const auto* a = attr(n, name);
  return a ? a->i() : def;
}

// An absent attribute and an empty list give the same answer, which callers read as "use the
// operator's default".
std::vector<std::int64_t> attr_ints(const onnx::NodeProto& n, const char* name) {
  const auto* a = attr(n, name);
  if (!a) return {};
  return {a->ints().begin(), a->ints().end()};
}

// Counts a negative axis from the end: -1 at rank 4 is 3. The result may still lie outside
// 0..rank-1, so callers compare it with the rank or with real axes before indexing.
std::int64_t norm_axis(std::int64_t axis, std::size_t rank) {
  return axis < 0 ? axis + std::int64_t(rank) : axis;
}

// Row-major distances between neighbours along each axis, built from the last axis backwards: {2,
// 3, 4} gives {12, 4, 1}.
std::vector<std::int64_t> strides_of(const std::vector<std::int64_t>& dims) {
  std::vector<std::int64_t> s(dims.size(), 1);
  for (std::size_t d = dims.size(); d-- > 1;) s[d - 1] = s[d] * dims[d];
  return s;
}

// Copies element `from` of `src` to element `to` of `dst` (same kind).
void copy_item(const Const& src, std::size_t from, Const& dst, std::size_t to) {
  if (src.floating())
    dst.f[to] = src.f[from];
  else
    dst.i[to] = src.i[from];
}

// `n` elements for a result made from `inputs` elements: folding may grow
// constants up to FOLD_MAX, beyond that only as large as what it reads.
std::size_t bounded(std::size_t n, std::size_t inputs = 0) {
  // Both limits must be exceeded to throw. A product that overflowed arrives from count as
  // SIZE_MAX and is stopped here as well, before memory is asked for.
  if (n > FOLD_MAX && n > inputs) throw TooLarge();
  return n;
}

// A zeroed constant of c's kind; `inputs` as in bounded(), c's size unless given.
Const like(const Const& c, std::vector<std::int64_t> dims, std::optional<std::size_t> inputs = std::nullopt) {
  Const out;
  out.type = c.type;
  out.dims = std::move(dims);
  const std::size_t n = bounded(count(out.dims), inputs.value_or(c.size()));
  if (c.floating())
    out.f.resize(n);
  else
    out.i.resize(n);
  return out;
}

}  // namespace

// The result takes a's type, or BOOL for the three comparisons, and the broadcast shape of both
// operands. Shapes that do not broadcast and operators outside the chains below give nullopt.
std::optional<Const> elementwise(const Const& a, const Const& b, const std::string& op) {
  const auto dims = broadcast(a.dims, b.dims);
  if (!dims) return std::nullopt;
  const bool cmp = op == "Equal" || op == "Less" || op == "Greater";
  Const out;
  out.type = cmp ? int(TensorProto::BOOL) : a.type;
  out.dims = *dims;
  const std::size_t n = bounded(count(*dims), std::max(a.size(), b.size()));
  // Integer arithmetic stays in int64 so that large values such as shape products are not rounded
  // by a double. Pow is missing from this chain, so an integer Pow is not folded; comparisons take
  // the double path below.
  if (!cmp && !a.floating()) {
    out.i.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      const std::int64_t x = a.i[broadcast_index(k, *dims, a.dims)], y = b.int_at(broadcast_index(k, *dims, b.dims));
      std::int64_t r = 0;
      if (op == "Add") r = x + y;
      else if (op == "Sub") r = x - y;
      else if (op == "Mul") r = x * y;
      else if (op == "Div") {
        // An integer division by zero has no result and could stop the process, so the node stays
        // unfolded. Otherwise the quotient is cut towards zero: -7 / 2 is -3.
        if (y == 0) return std::nullopt;
        r = x / y;
      } else if (op == "Max") r = std::max(x, y);
      else if (op == "Min") r = std::min(x, y);
      else return std::nullopt;
      out.i[k] = r;
    }
    return out;
  }
  std::vector<double> v(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double x = a.at(broadcast_index(k, *dims, a.dims)), y = b.at(broadcast_index(k, *dims, b.dims));
    double r;
    if (op == "Add") r = x + y;
    else if (op == "Sub") r = x - y;
    else if (op == "Mul") r = x * y;
    else if (op == "Div") r = x / y;
    else if (op == "Pow") r = std::pow(x, y);
    else if (op == "Max") r = std::max(x, y);
    else if (op == "Min") r = std::min(x, y);
    else if (op == "Equal") r = x == y;
    else if (op == "Less") r = x < y;
    else if (op == "Greater") r = x > y;
    else return std::nullopt;
    v[k] = r;
  }
  if (cmp) {
    out.i.assign(v.begin(), v.end());
  } else {
    out.f = std::move(v);
    // Each operation was done in double; rounding here keeps later folds from working with digits
    // a float tensor could not hold.
    if (out.type == TensorProto::FLOAT)
      for (double& x : out.f) x = double(float(x));
  }
  return out;
}

namespace {

// Works in place on a copy of the input. Floor and Ceil leave integers as they are, and Sqrt of
// integers is refused.
std::optional<Const> unary(const Const& a, const std::string& op) {
  Const out = a.floating() ? a : convert(a, TensorProto::INT64);
  // The conversion above labels an integer copy INT64; the input's own type is put back so that
  // the result does not change type.
  out.type = a.type;
  const std::size_t n = a.size();
  for (std::size_t k = 0; k < n; ++k) {
    if (a.floating()) {
      double& x = out.f[k];
      if (op == "Neg") x = -x;
      else if (op == "Sqrt") x = std::sqrt(x);
      else if (op == "Floor") x = std::floor(x);
      else if (op == "Ceil") x = std::ceil(x);
      else if (op == "Abs") x = std::fabs(x);
      else return std::nullopt;
      if (a.type == TensorProto::FLOAT) x = double(float(x));
    } else {
      std::int64_t& x = out.i[k];
      if (op == "Neg") x = -x;
      else if (op == "Abs") x = x < 0 ? -x : x;
      else if (op != "Floor" && op != "Ceil") return std::nullopt;
    }
  }
  return out;
}

// The index's shape replaces the gathered axis: data {2, 3, 4} with five indices on axis 1 gives
// {2, 5, 4}, and a scalar index drops the axis, giving {2, 4}.
std::optional<Const> gather(const Const& data, const Const& idx, std::int64_t axis) {
  if (data.dims.empty() || idx.floating()) return std::nullopt;
  axis = norm_axis(axis, data.dims.size());
  if (axis < 0 || axis >= std::int64_t(data.dims.size())) return std::nullopt;
  std::vector<std::int64_t> dims(data.dims.begin(), data.dims.begin() + axis);
  dims.insert(dims.end(), idx.dims.begin(), idx.dims.end());
  dims.insert(dims.end(), data.dims.begin() + axis + 1, data.dims.end());
  Const out = like(data, dims);
  const std::int64_t outer = count({data.dims.begin(), data.dims.begin() + axis});
  const std::int64_t inner = count({data.dims.begin() + axis + 1, data.dims.end()});
  const std::int64_t n = data.dims[std::size_t(axis)];
  // Results are produced in output order, so a running position is enough for writing. The source
  // is computed: with n = 3 and inner = 4, outer block 1 and index 2 start at (1 * 3 + 2) * 4 =
  // 20.
  std::size_t w = 0;
  for (std::int64_t o = 0; o < outer; ++o)
    for (std::size_t j = 0; j < idx.size(); ++j) {
      // Negative indices count from the end of the axis. One index out of range abandons the whole
      // node rather than that element.
      std::int64_t ix = idx.i[j] < 0 ? idx.i[j] + n : idx.i[j];
      if (ix < 0 || ix >= n) return std::nullopt;
      for (std::int64_t in = 0; in < inner; ++in) copy_item(data, std::size_t((o * n + ix) * inner + in), out, w++);
    }
  return out;
}

// Joins parts of equal rank whose lengths differ at most on the joined axis; that axis of the
// result is the sum of theirs.
std::optional<Const> concat(const std::vector<const Const*>& parts, std::int64_t axis) {
  if (parts.empty() || parts[0]->dims.empty()) return std::nullopt;
  const std::size_t rank = parts[0]->dims.size();
  axis = norm_axis(axis, rank);
  if (axis < 0 || axis >= std::int64_t(rank)) return std::nullopt;
  std::vector<std::int64_t> dims = parts[0]->dims;
  dims[std::size_t(axis)] = 0;
  for (const Const* p : parts) {
    // Mixed kinds must stop here: copy_item chooses the vector by its source and would write into
    // the one the result left empty.
    if (p->dims.size() != rank || p->floating() != parts[0]->floating()) return std::nullopt;
    for (std::size_t d = 0; d < rank; ++d)
      if (std::int64_t(d) != axis && p->dims[d] != parts[0]->dims[d]) return std::nullopt;
    dims[std::size_t(axis)] += p->dims[std::size_t(axis)];
  }
  // The size allowance is what the parts hold together. With the first part alone, joining several
  // large constants would be refused although the result is no larger than its inputs.
  std::size_t read = 0;
  for (const Const* p : parts) read += p->size();
  Const out = like(*parts[0], dims, read);
  const std::int64_t outer = count({dims.begin(), dims.begin() + axis});
  std::size_t w = 0;
  // Takes one run from each part in turn per outer block. For {2, 3} and {2, 1} on axis 1 the runs
  // are 3 and 1 long, so block 1 copies elements 3 to 5 of the first part, then element 1 of the
  // second.
  for (std::int64_t o = 0; o < outer; ++o)
    for (const Const* p : parts) {
      const std::int64_t chunk = count({p->dims.begin() + axis, p->dims.end()});
      for (std::int64_t k = 0; k < chunk; ++k) copy_item(*p, std::size_t(o * chunk + k), out, w++);
    }
  return out;
}

// A view of `data` copied out: element (c0, c1, ...) of the result of shape
// `dims` is data's element offset + sum(c_d * step_d).
Const strided(const Const& data, const std::vector<std::int64_t>& dims, std::int64_t offset,
              const std::vector<std::int64_t>& step) {
  Const out = like(data, dims);
  const std::size_t n = count(dims);
  for (std::size_t k = 0; k < n; ++k) {
    // Splits k into coordinates from the last axis up, adding each one's step. A zero length makes
    // n zero, so the remainder is never taken by zero.
    std::size_t rem = k;
    std::int64_t src = offset;
    for (std::size_t d = dims.size(); d-- > 0;) {
      src += std::int64_t(rem % std::size_t(dims[d])) * step[d];
      rem /= std::size_t(dims[d]);
    }
    copy_item(data, std::size_t(src), out, k);
  }
  return out;
}

// Turns each axis's start, end and step into a start, a length and a stride, then leaves the
// copying to strided. Axes not named are taken whole, and a step of zero is refused.
std::optional<Const> slice(const Const& data, std::vector<std::int64_t> starts, std::vector<std::int64_t> ends,
                           std::vector<std::int64_t> axes, std::vector<std::int64_t> steps) {
  const std::size_t rank = data.dims.size();
  if (starts.size() != ends.size()) return std::nullopt;
  if (axes.empty())
    for (std::size_t k = 0; k < starts.size(); ++k) axes.push_back(std::int64_t(k));
  if (steps.empty()) steps.assign(starts.size(), 1);
  if (axes.size() != starts.size() || steps.size() != starts.size()) return std::nullopt;
  std::vector<std::int64_t> b(rank, 0), st(rank, 1), dims = data.dims;
  for (std::size_t k = 0; k < axes.size(); ++k) {
    const std::int64_t ax = norm_axis(axes[k], rank);
    if (ax < 0 || ax >= std::int64_t(rank) || steps[k] == 0) return std::nullopt;
    const std::int64_t n = data.dims[std::size_t(ax)];
    // With a negative step the end may be -1, just before the first element; otherwise element 0
    // could not be reached. The negative bound is shifted by n first, so a model writes this end
    // as a number below -n.
    auto clampi = [&](std::int64_t v, bool neg_step) {
      if (v < 0) v += n;
      return neg_step ? std::clamp<std::int64_t>(v, -1, n - 1) : std::clamp<std::int64_t>(v, 0, n);
    };
    const bool neg = steps[k] < 0;
    const std::int64_t s = clampi(starts[k], neg), e = clampi(ends[k], neg);
    // Rounds the distance up to whole steps. For n = 5, start -1, end -100 and step -2, the bounds
    // become 4 and -1, and (5 + 2 - 1) / 2 = 3 elements follow: 4, 2 and 0.
    const std::int64_t len = neg ? (s > e ? (s - e - steps[k] - 1) / -steps[k] : 0)
                                 : (e > s ? (e - s + steps[k] - 1) / steps[k] : 0);
    b[std::size_t(ax)] = s;
    st[std::size_t(ax)] = steps[k];
    dims[std::size_t(ax)] = len;
  }
  // Moves from coordinates to element distances. Taking {4, 5} from column 1 by step 2 gives
  // offset 1 and steps {5, 2}, so result (2, 1) reads 1 + 10 + 2 = 13, which is row 2, column 3.
  const auto in_strides = strides_of(data.dims);
  std::int64_t offset = 0;
  std::vector<std::int64_t> steps_out(rank);
  for (std::size_t d = 0; d < rank; ++d) {
    offset += b[d] * in_strides[d];
    steps_out[d] = st[d] * in_strides[d];
  }
  return strided(data, dims, offset, steps_out);
}

std::optional<Const> transpose(const Const& data, std::vector<std::int64_t> perm) {
  const std::size_t rank = data.dims.size();
  // Without a permutation ONNX reverses the axes.
  if (perm.empty())
    for (std::size_t d = rank; d-- > 0;) perm.push_back(std::int64_t(d));
  if (perm.size() != rank) return std::nullopt;
  std::vector<std::int64_t> dims(rank);
  for (std::size_t d = 0; d < rank; ++d) dims[d] = data.dims[std::size_t(perm[d])];
  const auto in_strides = strides_of(data.dims);
  std::vector<std::int64_t> steps_out(rank);
  // The data stays in order and only the steps are permuted: {2, 3} has strides {3, 1}, so the
  // result {3, 2} walks with {1, 3} and its element (2, 1) reads 2 + 3 = 5.
  for (std::size_t d = 0; d < rank; ++d) steps_out[d] = in_strides[std::size_t(perm[d])];
  return strided(data, dims, 0, steps_out);
}

// DequantizeLinear / QuantizeLinear with a scalar or per-axis scale.
std::optional<Const> quant(const onnx::NodeProto& n, const std::vector<std::optional<Const>>& in, bool dequant) {
  if (in.size() < 2 || !in[0] || !in[1]) return std::nullopt;
  const Const& x = *in[0];
  const Const& scale = *in[1];
  const Const* zp = in.size() > 2 && in[2] ? &*in[2] : nullptr;
  // Scale and zero point are read with the same index below, so their counts must agree.
  if (zp && zp->size() != scale.size()) return std::nullopt;
  std::int64_t axis = -1, axis_len = 1, inner = 1;
  // A single scale applies to the whole tensor, and axis stays -1 to mark that. Several scales
  // need one for each position on the axis.
  if (scale.size() > 1) {
    axis = norm_axis(attr_int(n, "axis", 1), x.dims.size());
    if (axis < 0 || axis >= std::int64_t(x.dims.size()) || x.dims[std::size_t(axis)] != std::int64_t(scale.size()))
      return std::nullopt;
    axis_len = x.dims[std::size_t(axis)];
    inner = count({x.dims.begin() + axis + 1, x.dims.end()});
  }
  Const out;
  out.dims = x.dims;
  const std::size_t total = x.size();
  if (dequant) {
    out.type = TensorProto::FLOAT;
    out.f.resize(total);
  } else {
    // The zero point's type is the output type; without one ONNX quantizes to UINT8.
    out.type = zp ? zp->type : int(TensorProto::UINT8);
    out.i.resize(total);
  }
  for (std::size_t k = 0; k < total; ++k) {
    // Finds the element's position on the quantized axis. In {2, 3, 4} with axis 1, inner is 4, so
    // element 17 gives 17 / 4 = 4 and 4 % 3 = 1, the second scale.
    const std::size_t c = axis < 0 ? 0 : std::size_t((std::int64_t(k) / inner) % axis_len);
    const double s = scale.at(c);
    const double z = zp ? zp->at(c) : 0.0;
    // Quantizing rounds first and then adds the zero point. Under the default rounding mode ties
    // go to the even number: a ratio of 2.5 with zero point 128 gives 130, and a ratio of 200
    // gives 328, clamped to 255 for UINT8.
    if (dequant)
      out.f[k] = double(float((x.at(k) - z) * s));
    else
      out.i[k] = saturate(std::nearbyint(double(float(x.at(k) / s))) + z, out.type);
  }
  return out;
}

// Resize along one axis (ONNX semantics: coordinate transformation, then
// nearest, linear or cubic with edge clamping).
struct ResizeMode {
  // Values used when a node lacks the attribute, as ONNX sets them for Resize from opset 11.
  std::string mode = "nearest", transform = "half_pixel", nearest = "round_prefer_floor";
  double cubic_a = -0.75;
};

// Resizes one axis and leaves the others alone; resize chains the calls, since these filters are
// separable. Reads x.f only, so x must be floating, and returns unrounded doubles.
Const resize_axis(const Const& x, std::size_t axis, std::int64_t out_len, double scale, const ResizeMode& m) {
  const std::int64_t in_len = x.dims[axis];
  std::vector<std::int64_t> dims = x.dims;
  dims[axis] = out_len;
  Const out;
  out.type = x.type;
  out.dims = dims;
  out.f.assign(bounded(count(dims), x.size()), 0.0);
  const std::size_t inner = count({x.dims.begin() + std::ptrdiff_t(axis) + 1, x.dims.end()});
  const std::size_t outer = count({x.dims.begin(), x.dims.begin() + std::ptrdiff_t(axis)});
  auto clampi = [&](std::int64_t i) { return std::size_t(std::clamp<std::int64_t>(i, 0, in_len - 1)); };
  // Weight of a source sample at distance t, zero from 2 on. With a = -0.75 a point halfway
  // between samples gives 0.59375 to each near neighbour and -0.09375 to each far one, which add
  // up to 1.
  auto cubic = [&](double t) {
    const double a = m.cubic_a;
    t = std::fabs(t);
    if (t <= 1) return ((a + 2) * t - (a + 3)) * t * t + 1;
    if (t < 2) return ((a * t - 5 * a) * t + 8 * a) * t - 4 * a;
    return 0.0;
  };
  for (std::int64_t o = 0; o < out_len; ++o) {
    // Position of output o in source coordinates, possibly outside the source. Doubling 2 samples
    // with half_pixel gives -0.25, 0.25, 0.75 and 1.25. The lengths of 1 are handled apart because
    // align_corners would divide by zero.
    double c;
    const double xo = double(o);
    if (m.transform == "align_corners")
      c = out_len == 1 ? 0.0 : xo * double(in_len - 1) / double(out_len - 1);
    else if (m.transform == "asymmetric")
      c = xo / scale;
    else if (m.transform == "pytorch_half_pixel")
      c = out_len > 1 ? (xo + 0.5) / scale - 0.5 : 0.0;
    else if (m.transform == "tf_half_pixel_for_nn")
      c = (xo + 0.5) / scale;
    else
      c = (xo + 0.5) / scale - 0.5;
    // Source indices with their weights for this output position. They depend on o alone, so one
    // list serves the whole slice below.
    std::vector<std::pair<std::size_t, double>> taps;
    if (m.mode == "nearest") {
      // The two rounding modes differ only at ties: for c = 0.5, round_prefer_ceil gives 1 and
      // round_prefer_floor gives 0.
      double r;
      if (m.nearest == "floor") r = std::floor(c);
      else if (m.nearest == "ceil") r = std::ceil(c);
      else if (m.nearest == "round_prefer_ceil") r = std::floor(c + 0.5);
      else r = std::ceil(c - 0.5);
      taps.emplace_back(clampi(std::int64_t(r)), 1.0);
    } else {
      // Clamping repeats the edge sample instead of dropping its weight. At c = -0.25, x0 is -1
      // and r is 0.75, so linear puts 0.25 and 0.75 both on sample 0.
      const auto x0 = std::int64_t(std::floor(c));
      const double r = c - double(x0);
      if (m.mode == "linear") {
        taps.emplace_back(clampi(x0), 1 - r);
        taps.emplace_back(clampi(x0 + 1), r);
      } else {
        for (std::int64_t k = -1; k <= 2; ++k) taps.emplace_back(clampi(x0 + k), cubic(r - double(k)));
      }
    }
    for (std::size_t b = 0; b < outer; ++b)
      for (std::size_t in = 0; in < inner; ++in) {
        double v = 0;
        for (const auto& [idx, w] : taps) v += w * x.f[(b * std::size_t(in_len) + idx) * inner + in];
        out.f[(b * std::size_t(out_len) + std::size_t(o)) * inner + in] = v;
      }
  }
  return out;
}

std::optional<Const> resize(const onnx::NodeProto& n, const std::vector<std::optional<Const>>& in, int opset) {
  // Integer tensors stay unfolded because resize_axis works on `f` alone.
  if (!in[0] || !in[0]->floating()) return std::nullopt;
  const Const& x = *in[0];
  const std::size_t rank = x.dims.size();
  ResizeMode m;
  if (const auto* a = attr(n, "mode")) m.mode = a->s();
  if (const auto* a = attr(n, "coordinate_transformation_mode")) m.transform = a->s();
  if (const auto* a = attr(n, "nearest_mode")) m.nearest = a->s();
  if (const auto* a = attr(n, "cubic_coeff_a")) m.cubic_a = a->f();
  if (attr_int(n, "exclude_outside", 0) != 0 || m.transform == "tf_crop_and_resize") return std::nullopt;
  if (m.mode != "nearest" && m.mode != "linear" && m.mode != "cubic") return std::nullopt;
  // From opset 11 the inputs are data, roi, scales and sizes; before that scales came second. An
  // empty tensor counts as absent, since models pass an empty scales when they give sizes.
  const Const* scales = opset >= 11 ? (in.size() > 2 && in[2] && in[2]->size() ? &*in[2] : nullptr)
                                    : (in.size() > 1 && in[1] ? &*in[1] : nullptr);
  const Const* sizes = opset >= 11 && in.size() > 3 && in[3] && in[3]->size() ? &*in[3] : nullptr;
  if (opset < 11) m.transform = "asymmetric";
  std::vector<std::int64_t> out_len(rank);
  std::vector<double> scale(rank);
  for (std::size_t d = 0; d < rank; ++d) {
    // Sizes win over scales, and the scale is then derived from the lengths.
    if (sizes) {
      if (sizes->size() != rank) return std::nullopt;
      out_len[d] = sizes->int_at(d);
      scale[d] = double(out_len[d]) / double(x.dims[d]);
    } else if (scales) {
      if (scales->size() != rank) return std::nullopt;
      scale[d] = double(float(scales->at(d)));
      // The product is rounded to float before the floor. Length 10 with scale 0.7 is 6.99999988
      // in double, which would give 6; as a float it is 7.
      out_len[d] = std::int64_t(std::floor(double(float(double(x.dims[d]) * scale[d]))));
    } else {
      return std::nullopt;
    }
    if (out_len[d] <= 0 || scale[d] <= 0) return std::nullopt;
  }
  Const out = x;
  // An axis of unchanged length is skipped for nearest, but for linear and cubic only if the scale
  // is exactly 1, as another scale still shifts the sampling points.
  for (std::size_t d = 0; d < rank; ++d)
    if (out_len[d] != x.dims[d] || (m.mode != "nearest" && scale[d] != 1.0)) out = resize_axis(out, d, out_len[d], scale[d], m);
  // Rounded once after the last axis, so that errors do not build up between passes.
  if (out.type == TensorProto::FLOAT)
    for (double& v : out.f) v = double(float(v));
  return out;
}

}  // namespace

bool Const::floating() const { return floating_type(type); }

std::size_t Const::size() const { return floating() ? f.size() : i.size(); }

std::vector<std::int64_t> Const::ints() const {
  std::vector<std::int64_t> v(size());
  for (std::size_t k = 0; k < v.size(); ++k) v[k] = int_at(k);
  return v;
}

std::size_t count(const std::vector<std::int64_t>& dims) {
  // No dimensions give 1, the size of a scalar, and a negative dimension counts as 0. SIZE_MAX on
  // overflow is a value that bounded rejects, instead of a small wrapped number that would pass.
  std::size_t n = 1;
  for (std::int64_t d : dims)
    if (__builtin_mul_overflow(n, std::size_t(std::max<std::int64_t>(d, 0)), &n)) return SIZE_MAX;
  return n;
}

// Gives nullopt for types a Const cannot hold, data stored outside the message, negative
// dimensions, and a number of values that does not match the shape.
std::optional<Const> from_proto(const TensorProto& t) {
  const int type = t.data_type();
  if (!floating_type(type) && !integer_type(type)) return std::nullopt;
  if (t.data_location() == TensorProto::EXTERNAL) return std::nullopt;
  Const c;
  c.type = type;
  c.dims.assign(t.dims().begin(), t.dims().end());
  for (std::int64_t d : c.dims)
    if (d < 0) return std::nullopt;
  const std::size_t n = count(c.dims);  // the data was checked against it
  auto put = [&](std::size_t k, double fv, std::int64_t iv) {
    if (c.floating())
      c.f[k] = fv;
    else
      c.i[k] = iv;
  };
  if (c.floating())
    c.f.resize(n);
  else
    c.i.resize(n);
  // Raw bytes are used when present; otherwise the values are in the typed field that belongs to
  // the element type.
  if (t.has_raw_data()) {
    const std::string& raw = t.raw_data();
    const std::size_t item = item_size(type);
    if (raw.size() != n * item) return std::nullopt;
    for (std::size_t k = 0; k < n; ++k) {
      const char* p = raw.data() + k * item;
      switch (type) {
        case TensorProto::FLOAT: put(k, read_le<float>(p), 0); break;
        case TensorProto::DOUBLE: put(k, read_le<double>(p), 0); break;
        case TensorProto::UINT8:
        case TensorProto::BOOL: put(k, 0, read_le<std::uint8_t>(p)); break;
        case TensorProto::INT8: put(k, 0, read_le<std::int8_t>(p)); break;
        case TensorProto::UINT16: put(k, 0, read_le<std::uint16_t>(p)); break;
        case TensorProto::INT16: put(k, 0, read_le<std::int16_t>(p)); break;
        case TensorProto::INT32: put(k, 0, read_le<std::int32_t>(p)); break;
        case TensorProto::UINT32: put(k, 0, read_le<std::uint32_t>(p)); break;
        default: put(k, 0, read_le<std::int64_t>(p)); break;
      }
    }
    return c;
  }
  // Copies no more than both sides have and notes how many there were; the comparison after the
  // switch then refuses tensors with too few or too many values.
  std::size_t have = 0;
  switch (type) {
    case TensorProto::FLOAT:
      have = std::size_t(t.float_data_size());
      for (std::size_t k = 0; k < std::min(n, have); ++k) c.f[k] = t.float_data(int(k));
      break;
    case TensorProto::DOUBLE:
      have = std::size_t(t.double_data_size());
      for (std::size_t k = 0; k < std::min(n, have); ++k) c.f[k] = t.double_data(int(k));
      break;
    case TensorProto::INT64:
      have = std::size_t(t.int64_data_size());
      for (std::size_t k = 0; k < std::min(n, have); ++k) c.i[k] = t.int64_data(int(k));
      break;
    // ONNX keeps UINT32 in the uint64 field, while the smaller integers and BOOL share the int32
    // field of the default case.
    case TensorProto::UINT32:
      have = std::size_t(t.uint64_data_size());
      for (std::size_t k = 0; k < std::min(n, have); ++k) c.i[k] = std::int64_t(t.uint64_data(int(k)));
      break;
    default:
      have = std::size_t(t.int32_data_size());
      for (std::size_t k = 0; k < std::min(n, have); ++k) c.i[k] = t.int32_data(int(k));
      break;
  }
  if (have != n) return std::nullopt;
  return c;
}

// The reverse of from_proto, writing raw data whatever field the tensor came from.
TensorProto to_proto(const Const& c, const std::string& name) {
  TensorProto t;
  t.set_name(name);
  t.set_data_type(c.type);
  for (std::int64_t d : c.dims) t.add_dims(d);
  const std::size_t n = c.size(), item = item_size(c.type);
  std::string raw(n * item, '\0');
  for (std::size_t k = 0; k < n; ++k) {
    char* p = raw.data() + k * item;
    // The argument's type sets how many bytes are written, so each cast below must match item_size
    // for its type or it would run into the next element.
    auto put = [p](auto v) { std::memcpy(p, &v, sizeof v); };
    switch (c.type) {
      case TensorProto::FLOAT: put(float(c.f[k])); break;
      case TensorProto::DOUBLE: put(c.f[k]); break;
      case TensorProto::UINT8:
      case TensorProto::BOOL: put(std::uint8_t(c.i[k])); break;
      case TensorProto::INT8: put(std::int8_t(c.i[k])); break;
      case TensorProto::UINT16: put(std::uint16_t(c.i[k])); break;
      case TensorProto::INT16: put(std::int16_t(c.i[k])); break;
      case TensorProto::INT32: put(std::int32_t(c.i[k])); break;
      case TensorProto::UINT32: put(std::uint32_t(c.i[k])); break;
      default: put(c.i[k]); break;
    }
  }
  t.set_raw_data(std::move(raw));
  return t;
}

// The caller supplies as many values as the dimensions call for, here and in make_ints; neither
// checks it.
Const make_floats(std::vector<std::int64_t> dims, std::vector<double> values) {
  Const c;
  c.type = TensorProto::FLOAT;
  c.dims = std::move(dims);
  c.f = std::move(values);
  return c;
}

Const make_ints(std::vector<std::int64_t> dims, std::vector<std::int64_t> values) {
  Const c;
  c.type = TensorProto::INT64;
  c.dims = std::move(dims);
  c.i = std::move(values);
  return c;
}

// The first attribute recognised supplies the value. Single numbers become scalars with no
// dimensions, lists become one axis, and other forms such as strings give nullopt.
std::optional<Const> constant_node_value(const onnx::NodeProto& n) {
  for (const auto& a : n.attribute()) {
    if (a.name() == "value") return from_proto(a.t());
    if (a.name() == "value_float") return make_floats({}, {double(a.f())});
    if (a.name() == "value_floats")
      return make_floats({std::int64_t(a.floats_size())}, {a.floats().begin(), a.floats().end()});
    if (a.name() == "value_int") return make_ints({}, {a.i()});
    if (a.name() == "value_ints") return make_ints({std::int64_t(a.ints_size())}, {a.ints().begin(), a.ints().end()});
  }
  return std::nullopt;
}

// Shapes are lined up at their last axes and a missing leading axis counts as 1: {3, 1} with {2,
// 1, 4} gives {2, 3, 4}. Lengths that differ with neither being 1 give nullopt.
std::optional<std::vector<std::int64_t>> broadcast(const std::vector<std::int64_t>& a,
                                                   const std::vector<std::int64_t>& b) {
  const std::size_t rank = std::max(a.size(), b.size());
  std::vector<std::int64_t> out(rank);
  for (std::size_t d = 0; d < rank; ++d) {
    const std::int64_t x = d + a.size() >= rank ? a[d + a.size() - rank] : 1;
    const std::int64_t y = d + b.size() >= rank ? b[d + b.size() - rank] : 1;
    if (x != y && x != 1 && y != 1) return std::nullopt;
    out[d] = x == 1 ? y : x;
  }
  return out;
}

// Maps element k of the broadcast shape back to its source element. For {3, 1} seen as {2, 3, 4},
// k = 17 has coordinates (1, 1, 1); the last is ignored as that source axis has length 1, the
// middle adds 1, and the first has no source axis, so the answer is 1.
std::size_t broadcast_index(std::size_t k, const std::vector<std::int64_t>& to, const std::vector<std::int64_t>& from) {
  std::size_t src = 0, stride = 1;
  for (std::size_t d = to.size(); d-- > 0;) {
    const std::size_t c = k % std::size_t(to[d]);
    k /= std::size_t(to[d]);
    const std::size_t fd = d + from.size() >= to.size() ? d + from.size() - to.size() : std::size_t(-1);
    if (fd == std::size_t(-1)) continue;
    if (from[fd] != 1) src += c * stride;
    stride *= std::size_t(from[fd]);
  }
  return src;
}

// `in` runs parallel to the node's inputs, with nullopt where a value is not constant. On success
// there is one result, for the node's first output.
std::optional<std::vector<Const>> evaluate(const onnx::NodeProto& n, const std::vector<std::optional<Const>>& in,
                                           int opset) {
  const std::string& op = n.op_type();
  auto one = [](std::optional<Const> c) -> std::optional<std::vector<Const>> {
    if (!c) return std::nullopt;
    return std::vector<Const>{std::move(*c)};
  };
  // Treats an input that was left out and one whose value is unknown alike.
  auto input = [&](std::size_t k) -> const Const* { return k < in.size() && in[k] ? &*in[k] : nullptr; };
  if (!input(0) && op != "Constant") return std::nullopt;
  if (op == "Constant") return one(constant_node_value(n));
  const Const& x = *input(0);
  if (op == "Identity") return one(x);
  if (op == "Cast") return one(convert(x, int(attr_int(n, "to", TensorProto::FLOAT))));
  if (op == "Neg" || op == "Sqrt" || op == "Floor" || op == "Ceil" || op == "Abs") return one(unary(x, op));
  if (op == "Add" || op == "Sub" || op == "Mul" || op == "Div" || op == "Pow" || op == "Max" || op == "Min" ||
      op == "Equal" || op == "Less" || op == "Greater") {
    // Max and Min may take more inputs in ONNX; only the form with two is folded.
    if (!input(1) || in.size() != 2) return std::nullopt;
    return one(elementwise(x, *input(1), op));
  }
  if (op == "Where") {
    if (!input(1) || !input(2)) return std::nullopt;
    const Const &a = *input(1), &b = *input(2);
    // Condition and both choices broadcast together, and the choices must be of one kind because
    // either may be copied into the same result.
    auto dims = broadcast(x.dims, a.dims);
    if (!dims || !(dims = broadcast(*dims, b.dims)) || a.floating() != b.floating()) return std::nullopt;
    Const out = like(a, *dims, std::max({x.size(), a.size(), b.size()}));
    for (std::size_t k = 0; k < count(*dims); ++k) {
      const bool c = x.at(broadcast_index(k, *dims, x.dims)) != 0;
      copy_item(c ? a : b, broadcast_index(k, *dims, c ? a.dims : b.dims), out, k);
    }
    return one(out);
  }
  if (op == "Gather") {
    if (!input(1)) return std::nullopt;
    return one(gather(x, *input(1), attr_int(n, "axis", 0)));
  }
  if (op == "Unsqueeze" || op == "Squeeze") {
    // From opset 13 the axes are an input instead of an attribute.
    std::vector<std::int64_t> axes = opset >= 13 ? (input(1) ? input(1)->ints() : std::vector<std::int64_t>{})
                                                 : attr_ints(n, "axes");
    Const out = x;
    if (op == "Unsqueeze") {
      // Axes refer to the result's shape, so negative ones count from the enlarged rank. Inserting
      // in ascending order puts each at its final place: {3, 4} with axes {-1, 0} becomes {0, 3},
      // then {1, 3, 4}, then {1, 3, 4, 1}.
      const std::size_t rank = x.dims.size() + axes.size();
      for (auto& a : axes) a = norm_axis(a, rank);
      std::sort(axes.begin(), axes.end());
      for (std::int64_t a : axes) {
        if (a < 0 || a > std::int64_t(out.dims.size())) return std::nullopt;
        out.dims.insert(out.dims.begin() + a, 1);
      }
    } else {
      std::vector<std::int64_t> dims;
      for (std::size_t d = 0; d < x.dims.size(); ++d) {
        const bool listed = std::any_of(axes.begin(), axes.end(),
                                        [&](std::int64_t a) { return norm_axis(a, x.dims.size()) == std::int64_t(d); });
        // Without axes each dimension of 1 goes; a named axis of another length cannot be removed,
        // so the node is left alone.
        if ((axes.empty() && x.dims[d] == 1) || (listed && x.dims[d] == 1)) continue;
        if (listed) return std::nullopt;
        dims.push_back(x.dims[d]);
      }
      out.dims = dims;
    }
    return one(out);
  }
  if (op == "Concat") {
    std::vector<const Const*> parts;
    for (std::size_t k = 0; k < in.size(); ++k) {
      if (!input(k)) return std::nullopt;
      parts.push_back(input(k));
    }
    return one(concat(parts, attr_int(n, "axis", 0)));
  }
  if (op == "Slice") {
    // Before opset 10 the bounds were attributes and there was no step.
    if (opset < 10) return one(slice(x, attr_ints(n, "starts"), attr_ints(n, "ends"), attr_ints(n, "axes"), {}));
    if (!input(1) || !input(2)) return std::nullopt;
    return one(slice(x, input(1)->ints(), input(2)->ints(), input(3) ? input(3)->ints() : std::vector<std::int64_t>{},
                     input(4) ? input(4)->ints() : std::vector<std::int64_t>{}));
  }
  if (op == "Reshape") {
    if (!input(1)) return std::nullopt;
    std::vector<std::int64_t> dims = input(1)->ints();
    const bool allowzero = attr_int(n, "allowzero", 0) != 0;
    std::int64_t known = 1;
    int infer = -1;
    for (std::size_t d = 0; d < dims.size(); ++d) {
      // A 0 copies the input's length at the same place unless allowzero makes it a real zero.
      if (dims[d] == 0 && !allowzero) {
        if (d >= x.dims.size()) return std::nullopt;
        dims[d] = x.dims[d];
      }
      if (dims[d] == -1) {
        if (infer >= 0) return std::nullopt;
        infer = int(d);
      } else {
        known *= dims[d];
      }
    }
    // The open length is what the others leave over: {3, 8} reshaped to {0, -1, 2} has known = 3 *
    // 2, so it is 24 / 6 = 4. A division with remainder is caught by the count below, as 10
    // elements with known = 4 would give 8.
    if (infer >= 0) {
      if (known == 0) return std::nullopt;
      dims[std::size_t(infer)] = std::int64_t(x.size()) / known;
    }
    if (count(dims) != x.size()) return std::nullopt;
    Const out = x;
    out.dims = dims;
    return one(out);
  }
  if (op == "ConstantOfShape") {
    const auto* v = attr(n, "value");
    Const fill = v ? from_proto(v->t()).value_or(make_floats({1}, {0.0})) : make_floats({1}, {0.0});
    if (fill.size() != 1) return std::nullopt;
    // The input's values are the new shape. Since the fill is a single element, the allowance for
    // large inputs does not help and FOLD_MAX is the limit.
    Const out = like(fill, x.ints());
    for (std::size_t k = 0; k < out.size(); ++k) copy_item(fill, 0, out, k);
    return one(out);
  }
  if (op == "Range") {
    if (!input(1) || !input(2) || x.size() != 1 || input(1)->size() != 1 || input(2)->size() != 1) return std::nullopt;
    const double s = x.at(0), l = input(1)->at(0), d = input(2)->at(0);
    if (d == 0) return std::nullopt;
    // The end is excluded and a partial step counts: 0 to 10 by 3 gives 4 values, 0, 3, 6 and 9. A
    // step pointing away from the end gives an empty result.
    const auto len = std::int64_t(std::max(0.0, std::ceil((l - s) / d)));
    Const out = like(x, {len});
    for (std::int64_t k = 0; k < len; ++k) {
      if (x.floating())
        out.f[std::size_t(k)] = s + double(k) * d;
      else
        out.i[std::size_t(k)] = x.i[0] + k * input(2)->i[0];
    }
    return one(out);
  }
  if (op == "Expand") {
    if (!input(1)) return std::nullopt;
    // Broadcasting goes both ways, so a requested length of 1 keeps the input's: {3, 4} expanded
    // to {1} stays {3, 4}.
    const auto dims = broadcast(x.dims, input(1)->ints());
    if (!dims) return std::nullopt;
    Const out = like(x, *dims);
    for (std::size_t k = 0; k < out.size(); ++k) copy_item(x, broadcast_index(k, *dims, x.dims), out, k);
    return one(out);
  }
  if (op == "Transpose") return one(transpose(x, attr_ints(n, "perm")));
  if (op == "Resize") return one(resize(n, in, opset));
  if (op == "DequantizeLinear") return one(quant(n, in, true));
  if (op == "QuantizeLinear") return one(quant(n, in, false));
  return std::nullopt;
}

}  // namespace onnxfit::detail
