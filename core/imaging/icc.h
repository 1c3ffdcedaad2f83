#pragma once
// Colour profiles through LittleCMS 2: pixels described by an embedded ICC
// profile turned into sRGB (relative colorimetric, black-point compensation)
// and back. Each distinct profile is read once and its transforms are kept,
// for a bounded number of profiles; any thread.
#include <QByteArray>
#include <QImage>

#include <opencv2/core.hpp>

#include <functional>

namespace imaging {

// The most an ICC profile can be in a JPEG: 255 APP2 segments of 65519
// bytes. A longer one is not read.
inline constexpr qsizetype ICC_MAX = qsizetype(255) * 65519;

// The sRGB profile (IEC 61966-2.1, ICC version 2) that every output composed
// in sRGB carries. The same bytes on every call and every run.
const QByteArray& srgb_icc();

// What a profile makes of the pixels it describes. A profile that parses but
// whose conversion means nothing counts as broken: RGB whose white does not
// come out near white, black near black, a grey ramp rising and the three
// primaries as three clearly different colours; grey whose ramp does not
// rise from near black to near white; CMYK whose no ink is not near white
// and full ink near black.
enum class Profile {
  None,  // empty, broken or of no use here (Lab, device link…): the pixels count as sRGB
  Srgb,  // sRGB, or so close to it that no value would move by more than 2
  Rgb,   // an RGB space of its own: Adobe RGB, Display P3, a camera's or a monitor's
  Grey,  // grey with a tone curve other than sRGB's
  Cmyk,  // CMYK
};
Profile profile_kind(const QByteArray& icc);

// An RGB888 or RGBA8888 image (alpha kept) whose values `icc` describes, in
// sRGB: converted for an Rgb or Grey profile (a grey profile's curve applied
// to each colour band), returned as it is for every other profile or format.
// Converted in place when the image is not shared; large images in bands on
// OpenCV's threads.
QImage to_srgb(QImage im, const QByteArray& icc);

// The same conversion for rows of RGB888 (alpha: RGBA8888) values, in place,
// for a decoder to convert each row as it is made: (row, pixels). Empty when
// the profile leaves the values as they are. Any thread.
using SrgbRows = std::function<void(uchar* row, int pixels)>;
SrgbRows rgb_to_srgb(const QByteArray& icc, bool alpha = false);

// The reverse for the space of an RGB profile: sRGB values of an RGB888 or
// RGBA8888 image as `icc` stores them. Unchanged for a profile that counts
// as sRGB (None, Srgb); a null image for Grey and Cmyk profiles and for an
// RGB profile that cannot be written into (an input-only table).
QImage from_srgb(QImage im, const QByteArray& icc);

// to_srgb for an OpenCV array, in place: CV_8U or CV_16U with 3 (BGR) or 4
// (BGRA) channels under an RGB or grey profile, or 1 channel under a grey
// profile. Anything else is left as it is.
void to_srgb(cv::Mat& array, const QByteArray& icc);

// Converts rows of 8-bit CMYK (inverted: 255 = no ink, as Adobe writes it)
// into RGB888 sRGB: (cmyk, rgb, pixels). Empty when `icc` is not a usable
// CMYK profile.
using CmykRows = std::function<void(const uchar* cmyk, uchar* rgb, int pixels)>;
CmykRows cmyk_to_srgb(const QByteArray& icc, bool inverted);

}  // namespace imaging
