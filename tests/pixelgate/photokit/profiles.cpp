/*
 * Builds ICC profiles with LittleCMS, some usable and some whose conversion is meaningless, and
 * writes JPEG and PNG files that embed them. Curves and pipelines are handed to a profile builder
 * that frees them, names the profile and ends in icc_bytes, which serialises and closes it, so
 * callers get plain bytes and no handles to release. The last two functions convert between linear
 * light and 8-bit sRGB values.
 */
#include "photokit/profiles.h"

#include "imaging/jpeg.h"
#include "imaging/png.h"

#include <QFile>
#include <QImage>

#include <opencv2/imgproc.hpp>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace photokit {
namespace {

const cmsCIExyYTRIPLE SRGB_PRIMARIES{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};

// The tag keeps its own copy of the text, so mlu is freed here. This must run before icc_bytes,
// which closes p.
void describe(cmsHPROFILE p, const char* text) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", text);
  cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
}

// The sRGB curve (IEC 61966-2.1) as a parametric curve.
cmsToneCurve* srgb_curve() {
  // Type 4 reads these as g, a, b, c, d: (aX + b)^g from d upwards and cX below it, where d =
  // 0.04045 is the encoded value at which the two parts meet.
  const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, params);
}

cmsToneCurve* zero_parametric(int type) {
  // Ten zeros are enough for the types used here; type 5 reads the most, seven.
  const cmsFloat64Number zeros[10] = {};
  return cmsBuildParametricToneCurve(nullptr, type, zeros);
}

// A matrix/TRC profile of D65 white with `curve` (freed) on each band.
cmsHPROFILE rgb_handle(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve) {
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  // One curve serves all three bands, so it is freed once and not as a triple; the profile keeps
  // copies.
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE p = cmsCreateRGBProfile(&d65, &primaries, curves);
  cmsFreeToneCurve(curve);
  return p;
}

QByteArray rgb_profile(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve, const char* name) {
  cmsHPROFILE p = rgb_handle(primaries, curve);
  describe(p, name);
  return icc_bytes(p);
}

QByteArray rgb_of_curve(cmsToneCurve* curve, const char* name) { return rgb_profile(SRGB_PRIMARIES, curve, name); }

QByteArray grey_of_curve(cmsToneCurve* curve, const char* name) {
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  describe(p, name);
  return icc_bytes(p);
}

// A profile of `device` values whose AToB0 (into Lab) is `lut` (freed), D50
// white.
QByteArray lut_profile(double version, cmsProfileClassSignature cls, cmsColorSpaceSignature device, cmsPipeline* lut,
                       const char* name) {
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  // The version must be set before AToB0 is written, because it picks the tag's form: lut16 below
  // version 4, the A-CLUT-B form from 4 on.
  cmsSetProfileVersion(p, version);
  cmsSetDeviceClass(p, cls);
  cmsSetColorSpace(p, device);
  cmsSetPCS(p, cmsSigLabData);
  cmsWriteTag(p, cmsSigAToB0Tag, lut);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(lut);
  describe(p, name);
  return icc_bytes(p);
}

// CMYK to Lab: a table of `grid` points a side sampled by `sampler`, with
// identity curves around it (the A-CLUT-B form of version 4).
cmsPipeline* cmyk_table(int grid, cmsSAMPLER16 sampler, void* cargo) {
  // The table has grid to the power of 4 nodes: 81 for 3, 6561 for 9. Sampling ends before the
  // return, so cargo need not outlive this call.
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, cmsUInt32Number(grid), 4, 3, nullptr);
  cmsStageSampleCLut16bit(clut, sampler, cargo, 0);
  // The pipeline owns a stage once it is inserted, and null curves mean identity.
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(lut, cmsAT_END, clut);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  return lut;
}

// A QImage built on a Mat borrows its pixels, so copy() is needed for the result to outlive them.
// Passing the step allows views with gaps between rows.
QImage image_of(const cv::Mat& m) {
  if (m.type() == CV_8UC1)
    return QImage(m.data, m.cols, m.rows, int(m.step), QImage::Format_Grayscale8).copy();
  cv::Mat rgb;
  cv::cvtColor(m, rgb, cv::COLOR_BGR2RGB);
  return QImage(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888).copy();
}

void write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
    throw std::runtime_error("cannot write " + path.toStdString());
}

// Turns 16-bit inks into light as (1 - ink)(1 - K), swaps red and blue, and encodes the Lab result
// for the table. Full cyan alone gives (0, 1, 1), swapped to (1, 1, 0), so it reads as yellow.
// Returning 0 would stop the sampling.
int swapped_sampler(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  auto* to_lab = static_cast<cmsHTRANSFORM*>(cargo);
  const double k = 1.0 - in[3] / 65535.0;
  double rgb[3];
  for (int c = 0; c < 3; ++c) rgb[c] = (1.0 - in[c] / 65535.0) * k;
  std::swap(rgb[0], rgb[2]);
  cmsCIELab lab;
  cmsDoTransform(*to_lab, rgb, &lab, 1);
  cmsFloat2LabEncoded(out, &lab);
  return TRUE;
}

// Every ink to the same Lab value, L = 100: white whatever is printed.
int white_sampler(const cmsUInt16Number[], cmsUInt16Number out[], void*) {
  const cmsCIELab white{100, 0, 0};
  cmsFloat2LabEncoded(out, &white);
  return TRUE;
}

// An RGB profile of the sRGB curve whose colorants are all zero.
QByteArray zero_matrix_icc() {
  // The colorants are first computed from the primaries, so the zeros have to be written
  // afterwards.
  cmsHPROFILE p = rgb_handle(SRGB_PRIMARIES, srgb_curve());
  const cmsCIEXYZ zero{0, 0, 0};
  for (const cmsTagSignature tag : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag})
    cmsWriteTag(p, tag, &zero);
  describe(p, "Zero matrix");
  return icc_bytes(p);
}

// A version 2 RGB profile whose AToB0 is a lut16 of curves alone: 0 grid points.
QByteArray gridless_lut_icc() {
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  return lut_profile(2.1, cmsSigDisplayClass, cmsSigRgbData, lut, "Gridless lut16");
}

// A CMYK input profile that gives white for every ink.
QByteArray white_cmyk_icc() {
  // Three points a side suffice, as interpolating between equal nodes gives the same white
  // everywhere.
  return lut_profile(4.3, cmsSigInputClass, cmsSigCmykData, cmyk_table(3, white_sampler, nullptr), "White CMYK");
}

}  // namespace

std::vector<NamedIcc> meaningless_icc() {
  return {
      {"rgb, zero colourant matrix", zero_matrix_icc()},
      {"rgb, curves of gamma 0", rgb_of_curve(cmsBuildGamma(nullptr, 0.0), "Gamma 0")},
      {"rgb, parametric type 1 of zeros", rgb_of_curve(zero_parametric(1), "Zero parametric 1")},
      {"rgb, parametric type 4 of zeros", rgb_of_curve(zero_parametric(4), "Zero parametric 4")},
      {"rgb, parametric type 5 of zeros", rgb_of_curve(zero_parametric(5), "Zero parametric 5")},
      {"rgb, lut16 of 0 grid points", gridless_lut_icc()},
      {"grey, curve of gamma 0", grey_of_curve(cmsBuildGamma(nullptr, 0.0), "Grey gamma 0")},
      {"grey, parametric type 3 of zeros", grey_of_curve(zero_parametric(3), "Grey zero parametric 3")},
      {"cmyk, white for every ink", white_cmyk_icc()},
  };
}

QByteArray icc_bytes(void* profile) {
  cmsHPROFILE p = profile;
  if (!p) throw std::runtime_error("no profile");
  // The first call, without a buffer, reports the size; the second fills out.
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(p, nullptr, &size);
  QByteArray out(qsizetype(size), '\0');
  cmsSaveProfileToMem(p, out.data(), &size);
  cmsCloseProfile(p);
  return out;
}

QByteArray adobe_rgb_icc() {
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  return rgb_profile(primaries, cmsBuildGamma(nullptr, 563.0 / 256.0), "Adobe RGB (1998)");
}

QByteArray display_p3_icc() {
  const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  return rgb_profile(primaries, srgb_curve(), "Display P3");
}

QByteArray grey_icc(double gamma) { return grey_of_curve(cmsBuildGamma(nullptr, gamma), "Grey"); }

QByteArray swapped_cmyk_icc() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(cmsD50_xyY());
  cmsHTRANSFORM to_lab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  // The transform keeps what it needs, so both profiles can close now, but it must itself live
  // until cmyk_table has sampled it.
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  cmsPipeline* lut = cmyk_table(9, swapped_sampler, &to_lab);
  cmsDeleteTransform(to_lab);
  return lut_profile(4.3, cmsSigInputClass, cmsSigCmykData, lut, "Swapped CMYK");
}

void write_tagged_jpeg(const QString& path, const cv::Mat& bgr_or_grey, const QByteArray& icc) {
  // Top quality and full-resolution chroma keep the decoded pixels close to the input.
  imaging::JpegOptions opt;
  opt.quality = 100;
  opt.chroma = imaging::Chroma::S444;
  opt.icc = icc;
  write(path, imaging::encode_jpeg(image_of(bgr_or_grey), opt));
}

void write_tagged_png(const QString& path, const cv::Mat& bgr_or_grey, const QByteArray& icc) {
  write_tagged_png(path, image_of(bgr_or_grey), icc);
}

void write_tagged_png(const QString& path, const QImage& image, const QByteArray& icc) {
  imaging::PngOptions opt;
  opt.icc = icc;
  write(path, imaging::encode_png(image, opt));
}

// A straight line near black and a power curve above: 0.5 gives 0.7354, times 255 is 187.52,
// rounded to 188. Light outside [0, 1] ends at 0 or 255.
int srgb_encoded(double linear) {
  const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return std::clamp(int(std::lround(v * 255)), 0, 255);
}

// The threshold is on the encoded side here: values up to 10 take the straight line, and 11
// (0.0431) is the first on the power curve.
double srgb_linear(int value) {
  const double v = value / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

}  // namespace photokit
