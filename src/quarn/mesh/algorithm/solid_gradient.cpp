// SPDX-License-Identifier: MIT
// Vertex gradients of a scalar field on a solid: one linear least-squares fit
// per polyhedron, averaged at the vertices with the polyhedra's volumes.
#include "quarn/mesh/algorithm/solid_gradient.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <typeindex>
#include <vector>

#include <absl/strings/str_cat.h>

namespace quarn {
namespace {

constexpr const char* SCOPE = "[compute_solid_scalar_function_gradient]";

// A fit is dropped when its scatter matrix is this close to singular,
// relative to the cube of its mean eigenvalue (vertices nearly coplanar).
constexpr double SINGULARITY_RATIO = 1e-12;

/// The g minimizing sum_k (f_k - mean f - g . (x_k - mean x))^2 over the
/// polyhedron's corners, by Cramer's rule on the 3 x 3 normal equations;
/// nothing if the corners are (nearly) coplanar.
std::optional<Vector<3>> fit_gradient(
    const absl::InlinedVector<Point<3>, 8>& points,
    const absl::InlinedVector<double, 8>& values) {
    const auto n = static_cast<double>(points.size());
    Point<3> center;
    double mean{0.};
    for (size_t k = 0; k < points.size(); ++k) {
        center += points[k];
        mean += values[k];
    }
    center /= n;
    mean /= n;
    std::array<std::array<double, 3>, 3> m{};
    std::array<double, 3> b{};
    for (size_t k = 0; k < points.size(); ++k) {
        const Vector<3> d{center, points[k]};
        const auto df = values[k] - mean;
        for (local_index_t r = 0; r < 3; ++r) {
            b[r] += df * d.value(r);
            for (local_index_t c = 0; c < 3; ++c) {
                m[r][c] += d.value(r) * d.value(c);
            }
        }
    }
    const auto det3 = [](const std::array<std::array<double, 3>, 3>& a) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const auto det = det3(m);
    const auto scale = (m[0][0] + m[1][1] + m[2][2]) / 3.;
    if (!(scale > 0.) || !(det > SINGULARITY_RATIO * scale * scale * scale)) {
        return std::nullopt;
    }
    std::array<double, 3> g{};
    for (local_index_t c = 0; c < 3; ++c) {
        auto replaced = m;
        for (local_index_t r = 0; r < 3; ++r) {
            replaced[r][c] = b[r];
        }
        g[c] = det3(replaced) / det;
    }
    return Vector<3>{g};
}

std::shared_ptr<ReadOnlyAttribute<double>> scalar_attribute(
    const SolidMesh<3>& mesh, absl::string_view name) {
    auto& manager = mesh.vertex_attribute_manager();
    if (!manager.attribute_exists(name)) {
        throw OpenQuarnException{SCOPE, " The mesh has no vertex attribute '",
                                 name, "'."};
    }
    auto attribute = std::dynamic_pointer_cast<ReadOnlyAttribute<double>>(
        manager.find_attribute_base(name));
    if (!attribute) {
        throw OpenQuarnException{SCOPE,
                                 " The vertex attribute '",
                                 name,
                                 "' holds values of type ",
                                 manager.attribute_type(name),
                                 ", not double."};
    }
    return attribute;
}

}  // namespace

std::string compute_solid_scalar_function_gradient(const SolidMesh<3>& mesh,
                                                   absl::string_view name) {
    const auto values = scalar_attribute(mesh, name);
    // Per vertex: the weighted gradient sum (x, y, z) and the weight sum.
    std::vector<std::array<double, 4>> sums(mesh.nb_vertices(),
                                            {0., 0., 0., 0.});
    absl::InlinedVector<Point<3>, 8> points;
    absl::InlinedVector<double, 8> polyhedron_values;
    for (index_t p = 0; p < mesh.nb_polyhedra(); ++p) {
        const auto weight = std::fabs(mesh.polyhedron_volume(p));
        if (!(weight > 0.)) {
            continue;
        }
        const auto vertices = mesh.polyhedron_vertices(p);
        points.clear();
        polyhedron_values.clear();
        for (const auto v : vertices) {
            points.push_back(mesh.point(v));
            polyhedron_values.push_back(values->value(v));
        }
        const auto gradient = fit_gradient(points, polyhedron_values);
        if (!gradient) {
            continue;
        }
        for (const auto v : vertices) {
            for (local_index_t d = 0; d < 3; ++d) {
                sums[v][d] += weight * gradient->value(d);
            }
            sums[v][3] += weight;
        }
    }
    auto gradient_name = absl::StrCat(name, "_gradient");
    auto gradients =
        mesh.vertex_attribute_manager()
            .find_or_create_attribute<VariableAttribute, Vector<3>>(
                gradient_name, Vector<3>{}, AttributeProperties{true, true});
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        const auto& sum = sums[v];
        gradients->set_value(
            v, sum[3] > 0. ? Vector<3>{{sum[0] / sum[3], sum[1] / sum[3],
                                        sum[2] / sum[3]}}
                           : Vector<3>{});
    }
    return gradient_name;
}

}  // namespace quarn
