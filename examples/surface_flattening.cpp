// SPDX-License-Identifier: MIT
// Flattens two curved surfaces made in code, a quarter cylinder (developable:
// it unrolls without distortion) and a saddle (doubly curved), with the LSCM
// parameterization solved by sparse Cholesky; writes each flat surface to VTK
// and PNG (coloured by distortion, with axes and a colour bar), prints what
// the solve did, how far the map is from conformal and how far it lies from
// the two-argument call's.
#include "quarn/numerics/surface/surface_flattening.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include <quarn/mesh/builder/triangulated_surface_builder.hpp>
#include <quarn/mesh/io/vtk_output.hpp>
#include <quarn/numerics/surface/lscm_parameterization.hpp>
#include <quarn/numerics/surface/numerics_surface_library.hpp>

#include "support/figure.hpp"

namespace {

using quarn::index_t;
using quarn::Point;
using quarn::TriangulatedSurface;
using quarn::Vector;

constexpr double PI = 3.14159265358979323846;
constexpr index_t N = 40;  // cells per side: 2 N^2 = 3200 triangles

/// An N x N lattice mapped into space, two triangles per cell.
std::unique_ptr<TriangulatedSurface<3>> lattice(
    const std::function<Point<3>(double, double)>& position) {
    auto mesh = TriangulatedSurface<3>::create();
    auto builder = quarn::TriangulatedSurfaceBuilder<3>::create(*mesh);
    for (index_t j = 0; j <= N; ++j) {
        for (index_t i = 0; i <= N; ++i) {
            builder->create_point(position(static_cast<double>(i) / N,
                                           static_cast<double>(j) / N));
        }
    }
    for (index_t j = 0; j < N; ++j) {
        for (index_t i = 0; i < N; ++i) {
            const index_t v = (N + 1) * j + i;
            builder->create_triangle({v, v + 1, v + N + 2});
            builder->create_triangle({v, v + N + 2, v + N + 1});
        }
    }
    builder->compute_polygon_adjacencies();
    return mesh;
}

struct Quality {
    double mean_ratio{0.};
    double max_ratio{0.};
    double mean_angle_error_degrees{0.};
    index_t nb_flipped{0};
    std::vector<double> ratios;
    std::vector<bool> is_flipped;
};

double corner_angle(const Vector<3>& a, const Vector<3>& b) {
    return std::atan2(a.cross(b).length(), a.dot(b));
}
double corner_angle(const Vector<2>& a, const Vector<2>& b) {
    return std::atan2(std::fabs(quarn::dot_perpendicular(a, b)), a.dot(b));
}

// sigma1 / sigma2 of the linear map of each triangle from its own plane to
// the flat one (1 is conformal), the angle error at each corner, and the
// triangles whose 2D orientation is the minority one.
Quality measure(const TriangulatedSurface<3>& surface,
                const TriangulatedSurface<2>& flat) {
    Quality quality;
    const auto nb_triangles = surface.nb_polygons();
    double total_area{0.};
    double angle_error{0.};
    std::vector<bool> is_counter_clockwise(nb_triangles);
    index_t nb_counter_clockwise{0};
    for (index_t t = 0; t < nb_triangles; ++t) {
        const auto p = surface.triangle(t);
        const auto q = flat.triangle(t);
        const Vector<3> e1{p[0], p[1]};
        const Vector<3> e2{p[0], p[2]};
        const auto x1 = e1.length();
        const auto x2 = e2.dot(e1) / x1;
        const auto y2 = e1.cross(e2).length() / x1;
        const Vector<2> f1{q[0], q[1]};
        const Vector<2> f2{q[0], q[2]};
        const auto a = f1.value(0) / x1;
        const auto c = f1.value(1) / x1;
        const auto b = (f2.value(0) - a * x2) / y2;
        const auto d = (f2.value(1) - c * x2) / y2;
        const auto frobenius2 = a * a + b * b + c * c + d * d;
        const auto determinant = a * d - b * c;
        const auto root = std::sqrt(std::max(
            0., frobenius2 * frobenius2 - 4. * determinant * determinant));
        const auto sigma1 = std::sqrt(0.5 * (frobenius2 + root));
        const auto sigma2 = std::sqrt(std::max(0., 0.5 * (frobenius2 - root)));
        const auto ratio = sigma2 > 0. ? sigma1 / sigma2 : HUGE_VAL;
        const auto area = 0.5 * x1 * y2;
        quality.ratios.push_back(ratio);
        quality.mean_ratio += area * ratio;
        quality.max_ratio = std::max(quality.max_ratio, ratio);
        total_area += area;
        is_counter_clockwise[t] = determinant > 0.;
        nb_counter_clockwise += determinant > 0. ? 1 : 0;
        for (int k = 0; k < 3; ++k) {
            const auto& o = p[k];
            const auto& o2 = q[k];
            angle_error +=
                std::fabs(corner_angle(Vector<3>{o, p[(k + 1) % 3]},
                                       Vector<3>{o, p[(k + 2) % 3]}) -
                          corner_angle(Vector<2>{o2, q[(k + 1) % 3]},
                                       Vector<2>{o2, q[(k + 2) % 3]}));
        }
    }
    quality.mean_ratio /= total_area;
    quality.mean_angle_error_degrees =
        angle_error / (3. * nb_triangles) * 180. / PI;
    const bool majority_is_ccw = 2 * nb_counter_clockwise >= nb_triangles;
    for (index_t t = 0; t < nb_triangles; ++t) {
        const bool flipped = is_counter_clockwise[t] != majority_is_ccw;
        quality.is_flipped.push_back(flipped);
        quality.nb_flipped += flipped ? 1 : 0;
    }
    return quality;
}

// Pale blue for a conformal triangle (t = 0) to red for a ratio of 1.02 and
// more (t = 1).
quarn::examples::Rgb distortion_colour(double t) {
    const double s = std::clamp(t, 0., 1.);
    return {static_cast<std::uint8_t>(170 + 85 * s),
            static_cast<std::uint8_t>(200 * (1. - s)),
            static_cast<std::uint8_t>(255 * (1. - s))};
}

// Triangles coloured by their quasi-conformal ratio, flipped ones in black,
// edges in grey, in a panel of the flat surface's proportions.
void draw(const std::string& title,
          const TriangulatedSurface<2>& flat,
          const Quality& quality,
          const std::string& filename) {
    constexpr int LONGEST_SIDE = 640;
    constexpr quarn::examples::Rgb EDGES{90, 90, 90};
    const auto box = flat.bounding_box();
    const double extent = std::max(box.max().value(0) - box.min().value(0),
                                   box.max().value(1) - box.min().value(1));
    const double pad = 0.04 * extent;
    const double scale = LONGEST_SIDE / (extent + 2. * pad);
    quarn::examples::PanelSpec panel;
    panel.x_range = {box.min().value(0) - pad, box.max().value(0) + pad};
    panel.y_range = {box.min().value(1) - pad, box.max().value(1) + pad};
    panel.width = static_cast<int>(
        std::lround((panel.x_range[1] - panel.x_range[0]) * scale));
    panel.height = static_cast<int>(
        std::lround((panel.y_range[1] - panel.y_range[0]) * scale));
    char panel_title[120];
    std::snprintf(panel_title, sizeof panel_title,
                  "ratio mean %.4f, max %.4f; flipped (black): %u",
                  quality.mean_ratio, quality.max_ratio, quality.nb_flipped);
    panel.title = panel_title;
    panel.x_name = "u";
    panel.y_name = "v";
    quarn::examples::Figure figure{
        {title, {}, {panel}, false, "sigma1/sigma2"}};
    auto& image = figure.image();
    const auto& area = figure.plot_area(0);
    const auto pixel = [&](const Point<2>& point) {
        return std::array<double, 2>{area.pixel_x(point.value(0)),
                                     area.pixel_y(point.value(1))};
    };
    const quarn::examples::ColourScale colours{1., 1.02, distortion_colour};
    for (index_t t = 0; t < flat.nb_polygons(); ++t) {
        const auto q = flat.triangle(t);
        const std::array<std::array<double, 2>, 3> corners{
            pixel(q[0]), pixel(q[1]), pixel(q[2])};
        image.fill_triangle(corners, quality.is_flipped[t]
                                         ? quarn::examples::INK
                                         : colours.colour(quality.ratios[t]));
        for (int k = 0; k < 3; ++k) {
            const auto& from = corners[k];
            const auto& to = corners[(k + 1) % 3];
            image.draw_line(from[0], from[1], to[0], to[1], 1., EDGES);
        }
    }
    figure.draw_axes();
    figure.draw_colour_bar(colours, {});
    figure.save(filename);
}

/// Largest distance between the two Point<2> attributes' values.
double largest_difference(const TriangulatedSurface<3>& surface,
                          const std::string& first,
                          const std::string& second) {
    const auto& manager = surface.vertex_attribute_manager();
    const auto a = manager.find_attribute<Point<2>>(first);
    const auto b = manager.find_attribute<Point<2>>(second);
    double difference{0.};
    for (index_t v = 0; v < surface.nb_vertices(); ++v) {
        difference =
            std::max(difference, Vector<2>{a->value(v), b->value(v)}.length());
    }
    return difference;
}

void flatten(const std::string& name,
             const std::string& title,
             const TriangulatedSurface<3>& surface) {
    // The sparse Cholesky path: the default method of the options.
    quarn::LSCMOptions options;
    options.tolerance = 1e-8;
    const auto summary =
        quarn::compute_LSCM_parameterization(surface, "uv", options);
    // The same map through LinearSolver's conjugate gradient, which stops at
    // a relative residual of 1e-6.
    quarn::compute_LSCM_parameterization(surface, "uv_reference");
    const auto distance = largest_difference(surface, "uv", "uv_reference");
    surface.vertex_attribute_manager().delete_attribute("uv_reference");
    const auto flat = quarn::convert_surface3d_into_2d(surface, "uv");
    const auto quality = measure(surface, *flat);
    quarn::save_vtk(surface, name + ".vtu");
    quarn::save_vtk(*flat, name + "_flat.vtu");
    draw(title + " flattened by LSCM, " +
             std::to_string(surface.nb_polygons()) +
             " triangles, sparse Cholesky",
         *flat, quality, name + "_flat.png");
    std::printf(
        "%-16s sparse Cholesky: %u unknowns, %zu non-zeros in the factor, "
        "%u solve(s), residual %.1e, %.1f ms (factorization %.1f ms); "
        "largest distance to the two-argument call's map %.1e\n",
        name.c_str(), summary.nb_unknowns, summary.nb_factor_nonzeros,
        summary.nb_iterations, summary.relative_residual,
        1e3 * summary.total_seconds, 1e3 * summary.factorization_seconds,
        distance);
    std::printf(
        "%-16s %5u triangles  quasi-conformal ratio mean %.5f max %.5f  "
        "mean angle error %.4f deg  flipped %u\n"
        "%-16s wrote %s.vtu (3D with the uv attribute), %s_flat.vtu, "
        "%s_flat.png\n",
        name.c_str(), surface.nb_polygons(), quality.mean_ratio,
        quality.max_ratio, quality.mean_angle_error_degrees, quality.nb_flipped,
        "", name.c_str(), name.c_str(), name.c_str());
}

}  // namespace

int main() {
    quarn::NumericsSurfaceLibrary::initialize();
    // A quarter of the cylinder of radius 1 and height 2 around the z axis.
    const auto cylinder = lattice([](double s, double t) {
        const double angle = 0.5 * PI * s;
        return Point<3>{{std::cos(angle), std::sin(angle), 2. * t}};
    });
    // The saddle z = (x^2 - y^2) / 2 over [-1, 1]^2.
    const auto saddle = lattice([](double s, double t) {
        const double x = 2. * s - 1.;
        const double y = 2. * t - 1.;
        return Point<3>{{x, y, 0.5 * (x * x - y * y)}};
    });
    flatten("quarter_cylinder", "Quarter cylinder", *cylinder);
    flatten("saddle", "Saddle", *saddle);
    return 0;
}
