#pragma once
// The two video writers behind render(): the ffmpeg program fed raw frames on
// its standard input, and OpenCV's "mp4v" writer. Not for other modules.
#include "slideshow/slideshow.h"

#include <memory>

namespace slideshow::detail {

class Encoder {
 public:
  virtual ~Encoder() = default;
  // One W x H RGB frame. Throws UserError when the encoder has failed.
  virtual void write(const cv::Mat& rgb) = 0;
  // Closes the input and waits for the file; throws UserError when it was
  // not written.
  virtual void finish() = 0;
  // Stops after an error elsewhere, whose file is then of no use; never
  // throws.
  virtual void abort() noexcept = 0;
};

// ffmpeg when it is on the search path, else the OpenCV writer. Throws
// UserError when neither can be started.
std::unique_ptr<Encoder> open_encoder(const SlideSpec& spec, int total, const QString& out);

}  // namespace slideshow::detail
