#pragma once
// Two-dimensional similarity (Helmert) transformation fitted by least squares
// from local drawing coordinates to public plane coordinates.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace geodata {

class CrsSidecar;

struct Helmert2D {
  // One alignment pair: a local drawing position and its public plane
  // position (X north, Y east).
  struct Pair {
    std::string Name;
    std::optional<double> LocalX;
    std::optional<double> LocalY;
    std::optional<double> PublicX;
    std::optional<double> PublicY;

    bool IsComplete() const {
      return LocalX.has_value() && LocalY.has_value() && PublicX.has_value() && PublicY.has_value();
    }
    bool operator==(const Pair&) const = default;
  };

  // Fitted minus given public coordinates of one pair, metres.
  struct Residual {
    std::string Name;
    double Dx = 0;
    double Dy = 0;
    double Dist = 0;
    bool operator==(const Residual&) const = default;
  };

  double A = 0;
  double B = 0;
  double Tx = 0;
  double Ty = 0;
  std::vector<Residual> Residuals;

  // Fits over the complete pairs, in their order. Throws std::logic_error
  // with a message for the user when fewer than two complete pairs exist or
  // all local points coincide.
  static Helmert2D Fit(const std::vector<Pair>& pairs);

  // One pair per known point of the sidecar that has local x, y and public
  // X, Y, named after the point (empty when it has no name); empty without a
  // sidecar or known points.
  static std::vector<Pair> PairsFrom(const CrsSidecar* sidecar);
  static std::vector<Pair> PairsFrom(const std::optional<CrsSidecar>& sidecar);

  // (x, y) to (A x - B y + Tx, B x + A y + Ty).
  std::pair<double, double> Apply(double x, double y) const;

  double Scale() const;
  double MaxResidual() const;
};

}  // namespace geodata
