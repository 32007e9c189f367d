/*
 * Fits a rotation, one uniform scale and a shift to pairs of drawing and public points, and
 * reports how far each pair misses. PairsFrom turns sidecar points into pairs, and Fit solves for
 * the coefficients, then sends the kept pairs through Apply to get their residuals. Scale and
 * MaxResidual only read a finished fit.
 */
#include "geodata/Helmert2D.h"

#include <cmath>
#include <stdexcept>

#include "geodata/CrsSidecar.h"

namespace geodata {

Helmert2D Helmert2D::Fit(const std::vector<Pair>& pairs) {
  std::vector<const Pair*> kept;
  for (const Pair& p : pairs) {
    if (p.IsComplete()) kept.push_back(&p);
  }
  if (kept.size() < 2) {
    throw std::logic_error("対応点は 2 点以上必要です（図面側の x,y と公共座標の X,Y が揃った行）");
  }

  double sx = 0, sy = 0, sX = 0, sY = 0;
  for (const Pair* p : kept) {
    sx += *p->LocalX;
    sy += *p->LocalY;
    sX += *p->PublicX;
    sY += *p->PublicY;
  }
  double count = static_cast<double>(kept.size());
  double mx = sx / count, my = sy / count, mX = sX / count, mY = sY / count;

  // Measuring from the two centroids takes the shift out of the problem, so A and B follow
  // directly. Local (0,0), (2,0) against public (0,0), (0,2) gives s = 2, c = 0, d = 2, hence A =
  // 0 and B = 1, a quarter turn.
  double s = 0, c = 0, d = 0;
  for (const Pair* p : kept) {
    double dx = *p->LocalX - mx;
    double dy = *p->LocalY - my;
    double dX = *p->PublicX - mX;
    double dY = *p->PublicY - mY;
    s += dx * dx + dy * dy;
    c += dx * dX + dy * dY;
    d += dx * dY - dy * dX;
  }
  // Also refuses a NaN sum, which no fit could come from.
  if (!(s > 0)) throw std::logic_error("対応点が 1 か所に重なっています");

  Helmert2D h;
  h.A = c / s;
  h.B = d / s;
  // The shift makes the local centroid land exactly on the public one, so it can only be computed
  // once A and B are known.
  h.Tx = mX - (h.A * mx - h.B * my);
  h.Ty = mY - (h.B * mx + h.A * my);
  h.Residuals.reserve(kept.size());
  for (const Pair* p : kept) {
    auto [fx, fy] = h.Apply(*p->LocalX, *p->LocalY);
    double rx = fx - *p->PublicX;
    double ry = fy - *p->PublicY;
    h.Residuals.push_back({p->Name, rx, ry, std::sqrt(rx * rx + ry * ry)});
  }
  return h;
}

std::vector<Helmert2D::Pair> Helmert2D::PairsFrom(const CrsSidecar* sidecar) {
  std::vector<Pair> pairs;
  if (sidecar == nullptr || !sidecar->KnownPoints) return pairs;
  for (const CrsSidecar::KnownPoint& k : *sidecar->KnownPoints) {
    if (k.x && k.y && k.X_public && k.Y_public) {
      pairs.push_back({k.name.value_or(""), k.x, k.y, k.X_public, k.Y_public});
    }
  }
  return pairs;
}

std::vector<Helmert2D::Pair> Helmert2D::PairsFrom(const std::optional<CrsSidecar>& sidecar) {
  return PairsFrom(sidecar ? &*sidecar : nullptr);
}

std::pair<double, double> Helmert2D::Apply(double x, double y) const {
  return {A * x - B * y + Tx, B * x + A * y + Ty};
}

double Helmert2D::Scale() const { return std::sqrt(A * A + B * B); }

double Helmert2D::MaxResidual() const {
  double m = 0;
  for (const Residual& r : Residuals) {
    if (r.Dist > m) m = r.Dist;
  }
  return m;
}

}  // namespace geodata
