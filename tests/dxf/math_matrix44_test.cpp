/*
 * Checks the 4×4 matrix by what it does to points: translation, rotation, scaling, reflection and
 * coordinate systems, and how they combine. Points are row vectors, so in a product the left
 * factor acts first, and the tests for chains and inverses depend on that order. Input that
 * defines no transformation, such as a zero axis, must throw DxfValueError.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "dxf/errors.h"
#include "dxf/math/matrix44.h"

using namespace pelmio::dxf;

namespace {
void expect_vec(const Vec3& got, const Vec3& want, double tol = 1e-9) {
    EXPECT_TRUE(got.is_close(want, tol)) << "got (" << got.x << ", " << got.y << ", " << got.z << ") want ("
                                         << want.x << ", " << want.y << ", " << want.z << ")";
}
}

TEST(Matrix44, RowVectorFormPutsTranslationInRowThree) {
    Matrix44 m = Matrix44::translate(1, 2, 3);
    EXPECT_EQ(m.origin(), Vec3(1, 2, 3));
    expect_vec(m.transform({1, 1, 1}), {2, 3, 4});
    // A direction has no position, so the translation leaves it unchanged.
    expect_vec(m.transform_direction({1, 1, 1}), {1, 1, 1});
}

TEST(Matrix44, ChainAppliesLeftmostFirst) {
    // Rotate a quarter turn, then move: (1, 0) → (0, 1) → (10, 1).
    Matrix44 rm = Matrix44::chain({Matrix44::z_rotate(std::numbers::pi / 2), Matrix44::translate(10, 0, 0)});
    expect_vec(rm.transform({1, 0, 0}), {10, 1, 0});
    // The other order: (1, 0) → (11, 0) → (0, 11).
    Matrix44 mr = Matrix44::translate(10, 0, 0) * Matrix44::z_rotate(std::numbers::pi / 2);
    expect_vec(mr.transform({1, 0, 0}), {0, 11, 0});
    EXPECT_EQ(rm.ux().x, rm.get(0, 0));
}

TEST(Matrix44, AxisRotateMatchesTheAxisRotations) {
    struct Case { Vec3 axis; Matrix44 expected; };
    for (const Case& c : {Case{X_AXIS, Matrix44::x_rotate(0.7)}, Case{Y_AXIS, Matrix44::y_rotate(0.7)},
                          Case{Z_AXIS, Matrix44::z_rotate(0.7)}}) {
        // The axis is deliberately three units long, since its length must not affect the
        // rotation.
        Matrix44 m = Matrix44::axis_rotate(c.axis * 3.0, 0.7);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.values()[i], c.expected.values()[i], 1e-12);
    }
    // A third of a turn about (1, 1, 1) cycles the axes.
    expect_vec(Matrix44::axis_rotate({1, 1, 1}, 2 * std::numbers::pi / 3).transform(X_AXIS), Y_AXIS);
    EXPECT_THROW(Matrix44::axis_rotate({0, 0, 0}, 1.0), DxfValueError);
}

TEST(Matrix44, InverseUndoesAChainAndSingularThrows) {
    Matrix44 m = Matrix44::chain({Matrix44::scale(2, 3, 4), Matrix44::axis_rotate({1, 2, 3}, 0.4),
                                  Matrix44::translate(5, -6, 7)});
    Matrix44 inv = m.inverse();
    EXPECT_TRUE((m * inv).is_identity(1e-12));
    for (Vec3 p : {Vec3(1, 2, 3), Vec3(-100, 0.5, 7)}) expect_vec(inv.transform(m.transform(p)), p);
    // The scale contributes 2 × 3 × 4 = 24; rotation and translation each have determinant 1.
    EXPECT_NEAR(m.determinant(), 24.0, 1e-9);
    EXPECT_THROW(Matrix44::scale(1, 0, 1).inverse(), DxfValueError);
}

TEST(Matrix44, ReflectionAboutALine) {
    // a and b are two points on the mirror line. For y = 2 the point (1, 5) lands at 2 × 2 - 5 =
    // -1, and z stays as it was.
    struct Case { Vec2 a, b; Vec3 p, expected; };
    for (const Case& c : {
             Case{{0, 0}, {0, 1}, {3, 4, 5}, {-3, 4, 5}},     // the Y axis
             Case{{0, 0}, {1, 1}, {3, 1, 0}, {1, 3, 0}},      // the diagonal
             Case{{0, 2}, {5, 2}, {1, 5, 0}, {1, -1, 0}},     // y = 2
             Case{{1, 1}, {2, 2}, {3, 1, 0}, {1, 3, 0}},      // diagonal through other points
         }) {
        Matrix44 m = Matrix44::reflection(c.a, c.b);
        expect_vec(m.transform(c.p), c.expected);
        EXPECT_TRUE(m.is_mirrored());
        // Reflecting twice brings each point back.
        EXPECT_TRUE((m * m).is_identity(1e-12));
    }
    EXPECT_THROW(Matrix44::reflection({1, 1}, {1, 1}), DxfValueError);
}

// The size of the shift is irrelevant, only the other entries count. A turn of 1e-9 leaves a sine
// of 1e-9 and is refused, one of 1e-13 passes, so the limit lies between them.
TEST(Matrix44, IsTranslationUsesAnAbsoluteTolerance) {
    EXPECT_TRUE(Matrix44::translate(1e6, -3, 2).is_translation());
    EXPECT_TRUE(Matrix44().is_translation());
    EXPECT_FALSE(Matrix44::z_rotate(1e-9).is_translation());
    EXPECT_TRUE(Matrix44::z_rotate(1e-13).is_translation());
    EXPECT_FALSE(Matrix44::scale(1, 1, -1).is_translation());
}

TEST(Matrix44, UcsRowsAreTheAxes) {
    Matrix44 m = Matrix44::ucs(Y_AXIS, -X_AXIS, Z_AXIS, {10, 0, 0});
    EXPECT_EQ(m.ux(), Y_AXIS);
    EXPECT_EQ(m.uy(), -X_AXIS);
    expect_vec(m.transform({1, 0, 0}), {10, 1, 0});
    // Y × -X = Z, so these axes are right-handed.
    EXPECT_FALSE(m.is_mirrored());
}
