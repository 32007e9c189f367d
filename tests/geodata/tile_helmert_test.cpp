/*
 * Checks slippy-map tile arithmetic and the four-parameter plane similarity fit against numbers
 * worked out independently. The tile tests cover ordinary positions, NaN and results too large for
 * 32 bits. The fit tests pass point pairs to Fit, then read the parameters, the residuals or the
 * error text it leaves behind.
 */
#include "geodata/Helmert2D.h"
#include "geodata/TileMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using geodata::Helmert2D;
using geodata::TileMath;

namespace {

TEST(TileMathTest, Tile) {
  // Expected numbers from the slippy-map formulas evaluated in python3.
  EXPECT_EQ(TileMath::Tile(18, 35.6812, 139.7671), std::make_pair(232847, 103226));
  EXPECT_EQ(TileMath::Tile(0, 35.6812, 139.7671), std::make_pair(0, 0));
  EXPECT_EQ(TileMath::Tile(0, -60, -170), std::make_pair(0, 0));
  // Converting NaN to an integer is undefined in C++, so the result has to be settled beforehand:
  // tile 0, 0.
  EXPECT_EQ(TileMath::Tile(1, NAN, NAN), std::make_pair(0, 0));
}

TEST(TileMathTest, TileSaturatesInsteadOfOverflowing) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  // The column would be 359.9 / 360 * 2^40, about 1.1e12, far beyond the 32-bit maximum of about
  // 2.1e9.
  EXPECT_EQ(TileMath::Tile(40, 0, 179.9).first, kMax);
  EXPECT_EQ(TileMath::Tile(40, 0, -1e300).first, kMin);
  // Latitude 90: tan overflows to a huge value, the row goes far negative.
  EXPECT_EQ(TileMath::Tile(60, 90, 0).second, kMin);
}

TEST(TileMathTest, TmsYAndBounds) {
  // The row is flipped as 2^zoom - 1 - y: 2 - 1 - 0 = 1 here, and 4 - 1 - 3 = 0 below.
  EXPECT_EQ(TileMath::TmsY(0, 1), 1);
  EXPECT_EQ(TileMath::TmsY(3, 2), 0);
  auto b = TileMath::Bounds(0, 0, 0);
  EXPECT_NEAR(b.South, -85.0511287798066, 1e-12);
  EXPECT_DOUBLE_EQ(b.West, -180);
  EXPECT_NEAR(b.North, 85.0511287798066, 1e-12);
  EXPECT_DOUBLE_EQ(b.East, 180);
  // Bounds takes x, y, zoom, whereas Tile takes the zoom first. This is the north-east quarter of
  // the world, so its south-west corner is 0, 0.
  auto q = TileMath::Bounds(1, 0, 1);
  EXPECT_NEAR(q.South, 0, 1e-12);
  EXPECT_DOUBLE_EQ(q.West, 0);
}

TEST(TileMathTest, PixelMeters) {
  EXPECT_DOUBLE_EQ(TileMath::PixelMeters(0, 256, 0), 156543.03392804097);
  // Zoom 1 halves the pixel size and cos 60° halves it again, hence the quarter.
  EXPECT_NEAR(TileMath::PixelMeters(1, 256, 60), 156543.03392804097 / 4, 1e-9);
}

Helmert2D::Pair P(const char* name, double x, double y, double X, double Y) { return {name, x, y, X, Y}; }

TEST(Helmert2DTest, FitOfARotationAndShift) {
  // The unit step along x becomes a unit step along Y, which gives A = 0 and B = 1.
  auto h = Helmert2D::Fit({P("a", 0, 0, 100, 200), P("b", 1, 0, 100, 201)});
  EXPECT_NEAR(h.A, 0, 1e-15);
  EXPECT_NEAR(h.B, 1, 1e-15);
  EXPECT_NEAR(h.Tx, 100, 1e-12);
  EXPECT_NEAR(h.Ty, 200, 1e-12);
  EXPECT_NEAR(h.Scale(), 1, 1e-15);
  ASSERT_EQ(h.Residuals.size(), 2u);
  EXPECT_EQ(h.Residuals[0].Name, "a");
  EXPECT_EQ(h.Residuals[1].Name, "b");
  for (const auto& r : h.Residuals) EXPECT_NEAR(r.Dist, 0, 1e-12);
  EXPECT_NEAR(h.MaxResidual(), 0, 1e-12);
  auto [X, Y] = h.Apply(2, 3);  // (0*2 - 1*3 + 100, 1*2 + 0*3 + 200)
  EXPECT_NEAR(X, 97, 1e-12);
  EXPECT_NEAR(Y, 202, 1e-12);
}

TEST(Helmert2DTest, ResidualsOfAnInexactFit) {
  // Three points no similarity fits exactly. Expected values from the
  // normal equations of the four unknowns solved in exact fractions
  // (python3 fractions): A = 3/2, B = -1/4, Tx = -1/4, Ty = 1/4.
  auto h = Helmert2D::Fit({P("p1", 0, 0, 0, 0), P("p2", 1, 0, 1, 0), P("p3", 0, 1, 0, 2),
                           {"incomplete", 5.0, std::nullopt, 1.0, 1.0}});
  EXPECT_NEAR(h.A, 1.5, 1e-12);
  EXPECT_NEAR(h.B, -0.25, 1e-12);
  EXPECT_NEAR(h.Tx, -0.25, 1e-12);
  EXPECT_NEAR(h.Ty, 0.25, 1e-12);
  // The pair without a y is left out of both the fit and the residuals.
  ASSERT_EQ(h.Residuals.size(), 3u);
  EXPECT_EQ(h.Residuals[2].Name, "p3");
  // Residuals are fitted minus given: p1 maps to (-0.25, 0.25) and its target is (0, 0). Its
  // length, the square root of 0.125, is also the largest of the three.
  EXPECT_NEAR(h.Residuals[0].Dx, -0.25, 1e-12);
  EXPECT_NEAR(h.Residuals[0].Dy, 0.25, 1e-12);
  EXPECT_NEAR(h.Residuals[1].Dist, 0.25, 1e-12);
  EXPECT_NEAR(h.Residuals[2].Dy, -0.25, 1e-12);
  EXPECT_NEAR(h.MaxResidual(), std::sqrt(0.125), 1e-12);
}

TEST(Helmert2DTest, FitFailures) {
  auto message = [](const std::vector<Helmert2D::Pair>& pairs) -> std::string {
    try {
      Helmert2D::Fit(pairs);
    } catch (const std::logic_error& e) {
      return e.what();
    }
    return "no error";
  };
  EXPECT_EQ(message({P("", 1, 1, 0, 0), P("", 1, 1, 5, 5)}), "対応点が 1 か所に重なっています");
  const std::string twoPairs = "対応点は 2 点以上必要です（図面側の x,y と公共座標の X,Y が揃った行）";
  // Only complete pairs count towards the minimum of two.
  EXPECT_EQ(message({P("", 0, 0, 0, 0), {"", 1.0, 1.0, 1.0, std::nullopt}}), twoPairs);
  EXPECT_EQ(message({}), twoPairs);
  EXPECT_EQ(message({P("", NAN, 0, 0, 0), P("", 1, 0, 1, 0)}), "対応点が 1 か所に重なっています");
}

}  // namespace
