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

}  // namespace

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
