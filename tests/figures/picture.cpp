/*
 * Helpers with which tests check figures written as SVG with embedded PNG pictures. Elements scans
 * the markup as plain text, without an XML parser, and Sane builds on it to judge a whole figure.
 * An element it found can go on to Embedded, which turns the base64 digits of its href into bytes
 * and hands them to Decoded, whose Image then answers questions about single colours.
 */
#include "figures/picture.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cmath>
#include <cstdlib>

namespace quorvel::analysis::test {
namespace {

// The text as a reader sees it: the entities that markup writes, decoded.
std::string Unescaped(std::string text) {
  const std::pair<const char*, char> entities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&amp;", '&'}};
  // The ampersand has to come last: "&amp;lt;" then ends as the text "&lt;", where decoding it
  // first would give "<".
  for (const auto& [entity, ch] : entities) {
    const std::string name = entity;
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
      text.replace(at, name.size(), 1, ch);
    }
  }
  return text;
}

}  // namespace

std::vector<Element> Elements(const std::string& svg, const std::string& name) {
  std::vector<Element> found;
  // The space ends the name, so "text" does not match "<textPath "; a tag without attributes is
  // not found either.
  const std::string open = "<" + name + " ";
  const std::string close = "</" + name + ">";
  for (std::size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
    const std::size_t end = svg.find('>', at);
    if (end == std::string::npos) break;
    Element e;
    const std::string attributes = svg.substr(at + open.size(), end - at - open.size());
    for (std::size_t equals = attributes.find("=\""); equals != std::string::npos;
         equals = attributes.find("=\"", equals + 1)) {
      const std::size_t key = attributes.rfind(' ', equals);
      const std::size_t quote = attributes.find('"', equals + 2);
      // The first attribute has no space before it, as the opening pattern took it. In x="1" y="2"
      // the first key starts at 0, the second just after the space at 5, at 6.
      const std::size_t from = key == std::string::npos ? 0 : key + 1;
      e.attributes[attributes.substr(from, equals - from)] = attributes.substr(equals + 2, quote - equals - 2);
      equals = quote;
    }
    if (svg[end - 1] != '/') {
      const std::size_t stop = svg.find(close, end);
      // Text is kept only if the next tag is the element's own closing one; with child elements
      // inside, it stays empty.
      if (stop != std::string::npos && svg.find('<', end) == stop) {
        e.text = Unescaped(svg.substr(end + 1, stop - end - 1));
      }
    }
    found.push_back(e);
  }
  return found;
}

::testing::AssertionResult Sane(const std::string& svg, std::size_t texts) {
  const std::vector<Element> all = Elements(svg, "text");
  if (all.size() > texts) return ::testing::AssertionFailure() << all.size() << " texts, more than " << texts;
  for (const char* word : {"nan", "inf"}) {
    if (svg.find(word) != std::string::npos) return ::testing::AssertionFailure() << "it holds '" << word << "'";
  }
  for (const Element& e : all) {
    char* end = nullptr;
    const double value = std::strtod(e.text.c_str(), &end);
    // strtod stops at the first character that is no part of a number, so a label such as "12 km"
    // is passed over. Empty text would otherwise count as fully read.
    if (e.text.empty() || *end != '\0') continue;
    if (!std::isfinite(value) || e.text == "-0") return ::testing::AssertionFailure() << "a tick reads " << e.text;
  }
  return ::testing::AssertionSuccess();
}

std::size_t Image::Count(unsigned char r, unsigned char g, unsigned char b) const {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) n += rgb[i] == r && rgb[i + 1] == g && rgb[i + 2] == b;
  return n;
}

// Unlike At, this does not check its corners: the box must lie within the picture.
bool Image::Has(int left, int top, int right, int bottom, unsigned char r, unsigned char g, unsigned char b) const {
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      if (p[0] == r && p[1] == g && p[2] == b) return true;
    }
  }
  return false;
}

std::string Image::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return "outside";
  const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

Image Decoded(const std::string& png) {
  Image image;
  int channels = 0;
  // The last argument asks for three channels whatever the PNG holds, which fixes the size copied
  // below.
  unsigned char* pixels =
      stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()), static_cast<int>(png.size()),
                            &image.width, &image.height, &channels, 3);
  EXPECT_NE(pixels, nullptr) << "not a PNG";
  if (pixels == nullptr) return image;
  image.rgb.assign(pixels, pixels + static_cast<std::size_t>(image.width) * image.height * 3);
  stbi_image_free(pixels);
  return image;
}

Image Embedded(const Element& image) {
  const std::string prefix = "data:image/png;base64,";
  const std::string& href = image["href"];
  EXPECT_EQ(href.rfind(prefix, 0), 0u) << "not an embedded PNG";
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned long group = 0;
  int bits = 0;
  for (std::size_t i = prefix.size(); i < href.size() && href[i] != '='; ++i) {
    const std::size_t digit = digits.find(href[i]);
    EXPECT_NE(digit, std::string::npos) << "not base64: " << href[i];
    // Six bits come in per digit and a byte goes out once eight are there. For "TW", 19 and 22
    // make 1238 with 12 bits; shifted right by 4 that is 77, "M", and 4 bits wait for the next
    // digit. Bits already used stay in the group, and the mask drops them.
    group = (group << 6) | (digit & 63);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((group >> bits) & 255);
    }
  }
  return Decoded(bytes);
}

}  // namespace quorvel::analysis::test
