/*
 * Converts a run's choices to and from their names, and computes the volumes and face weights of
 * radial cells in units of the cell width. RadialFaces divides each face's area by the volume from
 * RadialVolume, so both number the cells from 1 at the centre.
 */
#include "model/run.h"

#include <string>

namespace quorvel {

const char* VariantName(Variant variant) { return variant == Variant::Classic ? "classic" : "time"; }

Result<Variant> ParseVariant(std::string_view name) {
  if (name == "time") return Variant::Time;
  if (name == "classic") return Variant::Classic;
  return Fail("expected 'time' or 'classic', got '" + std::string(name) + "'");
}

const char* GeometryName(Geometry geometry) {
  switch (geometry) {
    case Geometry::Disc:
      return "disc";
    case Geometry::Sphere:
      return "sphere";
    case Geometry::Column:
      break;
  }
  return "column";
}

Result<Geometry> ParseGeometry(std::string_view name) {
  // Comparing with GeometryName keeps each spelling in one place; a new shape must also join this
  // list to be parsed.
  for (const Geometry g : {Geometry::Column, Geometry::Disc, Geometry::Sphere}) {
    if (name == GeometryName(g)) return g;
  }
  return Fail("expected 'column', 'disc' or 'sphere', got '" + std::string(name) + "'");
}

double RadialVolume(Geometry geometry, int i) {
  const double outer = i;
  const double inner = i - 1;
  switch (geometry) {
    case Geometry::Disc:
      return (outer * outer - inner * inner) / 2.0;
    case Geometry::Sphere:
      return (outer * outer * outer - inner * inner * inner) / 3.0;
    case Geometry::Column:
      break;
  }
  return 1.0;
}

void RadialFaces(Geometry geometry, int count, double* outward, double* inward) {
  const int m = GeometryExponent(geometry);
  const auto area = [m](double radius) { return m == 0 ? 1.0 : m == 1 ? radius : radius * radius; };
  for (int i = 0; i < count; ++i) {
    outward[i] = 0.0;
    inward[i] = 0.0;
  }
  for (int i = 1; i < count - 1; ++i) {
    const double volume = RadialVolume(geometry, i);
    // In a disc, cell 3 has volume (9 - 4) / 2 = 2.5, so outward is 3 / 2.5 = 1.2 and inward 2 /
    // 2.5 = 0.8.
    outward[i] = i < count - 2 ? area(i) / volume : 0.0;
    inward[i] = area(i - 1) / volume;
  }
}

}  // namespace quorvel
