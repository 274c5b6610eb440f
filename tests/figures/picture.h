#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel::analysis::test {

// The parts of an SVG element: its attributes, and the text of a <text>
// with its entities decoded.
struct Element {
  std::map<std::string, std::string> attributes;
  std::string text;

  const std::string& operator[](const std::string& name) const { return attributes.at(name); }
  double Number(const std::string& name) const { return std::stod(attributes.at(name)); }
  bool Has(const std::string& name) const { return attributes.count(name) != 0; }
};

// Every element of that name, in the order they stand in the file.
std::vector<Element> Elements(const std::string& svg, const std::string& name);

// A decoded PNG, three bytes a pixel.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;

  std::size_t Count(unsigned char r, unsigned char g, unsigned char b) const;
  // Whether any pixel of the box (inclusive) has the colour.
  bool Has(int left, int top, int right, int bottom, unsigned char r, unsigned char g, unsigned char b) const;
  // The pixel's red, green and blue, as "r,g,b".
  std::string At(int x, int y) const;
};

// Whether the SVG is a picture of bounded size whatever it was given: at
// most `texts` texts, those that are numbers (the ticks') finite and none
// "-0", and no "nan" or "inf" anywhere in it.
::testing::AssertionResult Sane(const std::string& svg, std::size_t texts);

// What is not a PNG fails the test and gives an empty image.
Image Decoded(const std::string& png);

// The PNG of an <image> whose href is a base64 data URI.
Image Embedded(const Element& image);

}  // namespace quorvel::analysis::test
