#pragma once
// Golden images of vector faces: a small libpng reader and writer, and an
// exact comparison of an image with tests/data/controls/golden/<name>.png.
// A mismatch writes the actual image and a difference mask into the build
// tree; TAVMIR_UPDATE_GOLDENS=1 rewrites the golden instead.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Pixels 0xAARRGGBB, row 0 at the top.
struct TGoldenPixels {
  int32_t Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
};

inline bool WriteGoldenPng(const std::string& path, const TGoldenPixels& img) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, img.Width, img.Height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(4 * static_cast<size_t>(img.Width));
  for (int32_t y = 0; y < img.Height; ++y) {
    for (int32_t x = 0; x < img.Width; ++x) {
      const uint32_t p = img.Pixels[static_cast<size_t>(y) * img.Width + x];
      row[4 * x] = uint8_t(p >> 16);
      row[4 * x + 1] = uint8_t(p >> 8);
      row[4 * x + 2] = uint8_t(p);
      row[4 * x + 3] = uint8_t(p >> 24);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return true;
}

inline bool ReadGoldenPng(const std::string& path, TGoldenPixels& img) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_BGRA;  // bytes B, G, R, A: 0xAARRGGBB little-endian
  img.Width = int32_t(image.width);
  img.Height = int32_t(image.height);
  img.Pixels.assign(static_cast<size_t>(img.Width) * img.Height, 0);
  const bool ok = png_image_finish_read(&image, nullptr, img.Pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// Compares Actual with the golden Name; 24-bit callers pass alpha 255.
inline void ExpectGoldenPixels(const TGoldenPixels& actual, const std::string& name) {
  const std::string golden = std::string(TAVMIR_TEST_DATA) + "/controls/golden/" + name + ".png";
  const char* update = std::getenv("TAVMIR_UPDATE_GOLDENS");
  if (update != nullptr && std::string(update) == "1") {
    std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
    ASSERT_TRUE(WriteGoldenPng(golden, actual)) << golden;
    return;
  }
  TGoldenPixels expect;
  ASSERT_TRUE(ReadGoldenPng(golden, expect)) << "missing golden " << golden;
  bool same = expect.Width == actual.Width && expect.Height == actual.Height;
  TGoldenPixels diff = actual;
  int32_t differing = 0;
  for (size_t i = 0; same && i < actual.Pixels.size(); ++i) {
    const bool d = actual.Pixels[i] != expect.Pixels[i];
    differing += d ? 1 : 0;
    diff.Pixels[i] = d ? 0xFFFF0000u : 0xFF000000u;
  }
  if (same && differing == 0) return;
  const std::string out = std::string(TAVMIR_DIST_DIR) + "/../golden-failures/";
  std::filesystem::create_directories(out);
  WriteGoldenPng(out + name + ".actual.png", actual);
  if (same) WriteGoldenPng(out + name + ".diff.png", diff);
  ADD_FAILURE() << name << ": " << (same ? std::to_string(differing) + " pixels differ" : "size differs")
                << "; see " << out;
}
