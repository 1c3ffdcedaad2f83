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


void describe(cmsHPROFILE p, const char* text) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", text);
  cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
}

QByteArray rgb_profile(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve, const char* name) {
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE p = cmsCreateRGBProfile(&d65, &primaries, curves);
  cmsFreeToneCurve(curve);
  describe(p, name);
  return icc_bytes(p);
}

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

const cmsCIExyYTRIPLE SRGB_PRIMARIES{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};

QByteArray rgb_of_curve(cmsToneCurve* curve, const char* name) { return rgb_profile(SRGB_PRIMARIES, curve, name); }

QByteArray grey_of_curve(cmsToneCurve* curve, const char* name) {
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  describe(p, name);
  return icc_bytes(p);
}

cmsToneCurve* zero_parametric(int type) {
  const cmsFloat64Number zeros[10] = {};
  return cmsBuildParametricToneCurve(nullptr, type, zeros);
}

// An RGB profile of the sRGB curve whose colorants are all zero.
QByteArray zero_matrix_icc() {
  const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE p = cmsCreateRGBProfile(&d65, &SRGB_PRIMARIES, curves);
  cmsFreeToneCurve(curve);
  const cmsCIEXYZ zero{0, 0, 0};
  for (const cmsTagSignature tag : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag})
    cmsWriteTag(p, tag, &zero);
  describe(p, "Zero matrix");
  return icc_bytes(p);
}

// A version 2 RGB profile whose AToB0 is a lut16 of curves alone: 0 grid points.
QByteArray gridless_lut_icc() {
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 2.1);
  cmsSetDeviceClass(p, cmsSigDisplayClass);
  cmsSetColorSpace(p, cmsSigRgbData);
  cmsSetPCS(p, cmsSigLabData);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(p, cmsSigAToB0Tag, lut);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(lut);
  describe(p, "Gridless lut16");
  return icc_bytes(p);
}

// A CMYK input profile that gives white for every ink.
QByteArray white_cmyk_icc() {
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 4.3);
  cmsSetDeviceClass(p, cmsSigInputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 3, 4, 3, nullptr);
  cmsStageSampleCLut16bit(clut, white_sampler, nullptr, 0);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(lut, cmsAT_END, clut);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(p, cmsSigAToB0Tag, lut);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(lut);
  describe(p, "White CMYK");
  return icc_bytes(p);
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
  const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  return rgb_profile(primaries, cmsBuildParametricToneCurve(nullptr, 4, params), "Display P3");
}

QByteArray grey_icc(double gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  describe(p, "Grey");
  return icc_bytes(p);
}

QByteArray swapped_cmyk_icc() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(cmsD50_xyY());
  cmsHTRANSFORM to_lab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 4.3);
  cmsSetDeviceClass(p, cmsSigInputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  cmsStageSampleCLut16bit(clut, swapped_sampler, &to_lab, 0);
  // Identity curves around the table: the A-CLUT-B form of version 4.
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(lut, cmsAT_END, clut);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(p, cmsSigAToB0Tag, lut);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(lut);
  cmsDeleteTransform(to_lab);
  describe(p, "Swapped CMYK");
  return icc_bytes(p);
}

void write_tagged_jpeg(const QString& path, const cv::Mat& bgr_or_grey, const QByteArray& icc) {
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

int srgb_encoded(double linear) {
  const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return std::clamp(int(std::lround(v * 255)), 0, 255);
}

double srgb_linear(int value) {
  const double v = value / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

}  // namespace photokit
