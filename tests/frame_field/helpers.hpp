// SPDX-License-Identifier: MIT
// Shared by the frame-field tests: the sample models, frame fields built on
// them, simple frames and metrics, and the checks of a refined model.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <quarn/geometry/frame.hpp>
#include <quarn/geometry/metric.hpp>
#include <quarn/model/brep.hpp>
#include <quarn/model/corner.hpp>
#include <quarn/model/io/brep_input.hpp>
#include <quarn/model/line.hpp>
#include <quarn/model/surface.hpp>
#include <quarn/numerics/frame_field/frame_field.hpp>
#include <quarn/numerics/frame_field/numerics_frame_field_library.hpp>

#include "model/helpers.hpp"

namespace quarn {
namespace test {

/// Path of a committed sample model ("box_with_hole.msh").
inline std::string sample_model_path(const std::string& name) {
    return std::string{QUARN_SAMPLE_MODELS_DIR} + "/" + name;
}

/// A sample model, the library initialized.
inline BRep load_sample_model(const std::string& name) {
    NumericsFrameFieldLibrary::initialize();
    return load_brep(sample_model_path(name));
}

/// A sample model and the frame field built on it (which refined the
/// model); the model is held behind a pointer so that the field's reference
/// stays valid when the struct moves.
struct SampleField {
    std::unique_ptr<BRep> brep;
    std::unique_ptr<FrameField> field;
};

inline SampleField sample_field(const std::string& name) {
    SampleField sample;
    sample.brep = std::make_unique<BRep>(load_sample_model(name));
    sample.field = std::make_unique<FrameField>(*sample.brep);
    return sample;
}

/// One block, the cube [0, n]^3 cut into n^3 unit cubes of six tetrahedra
/// each (around the diagonal from the cube's lowest to its highest corner),
/// without surfaces, lines or corners: a frame field leaves it as it is.
/// Point i + (n + 1) (j + (n + 1) k) is at (i, j, k).
inline TestModel cube_grid_model(index_t n) {
    NumericsFrameFieldLibrary::initialize();
    const index_t nv = n + 1;
    const auto g = [nv](index_t i, index_t j, index_t k) {
        return i + nv * (j + nv * k);
    };
    std::vector<Point<3>> points;
    for (index_t k = 0; k < nv; ++k) {
        for (index_t j = 0; j < nv; ++j) {
            for (index_t i = 0; i < nv; ++i) {
                points.push_back(Point<3>{{1. * i, 1. * j, 1. * k}});
            }
        }
    }
    std::vector<std::array<index_t, 4>> tetrahedra;
    for (index_t k = 0; k < n; ++k) {
        for (index_t j = 0; j < n; ++j) {
            for (index_t i = 0; i < n; ++i) {
                const auto corner = [&](index_t bits) {
                    return g(i + (bits & 1), j + ((bits >> 1) & 1),
                             k + ((bits >> 2) & 1));
                };
                const std::array<index_t, 3> axes{1, 2, 4};
                std::array<index_t, 3> order{0, 1, 2};
                do {
                    const auto a = axes[order[0]];
                    const auto b = axes[order[1]];
                    tetrahedra.push_back(
                        {corner(0), corner(a), corner(a | b), corner(7)});
                } while (std::next_permutation(order.begin(), order.end()));
            }
        }
    }
    TestModel model;
    ModelMaker maker{model, points};
    maker.block(tetrahedra);
    return model;
}

/// Whether the unique vertex has a vertex in a component of that kind.
inline bool is_on(const BRep& brep, index_t unique, const ComponentType& type) {
    return brep.has_component_mesh_vertices(unique, type);
}

/// Whether a block tetrahedron (given by its four unique vertices) is one
/// that the frame field refines: an edge between two corners, a facet with
/// three line vertices, four surface vertices.
inline bool needs_refinement(const BRep& brep,
                             const std::array<index_t, 4>& unique) {
    int nb_corners{0};
    int nb_lines{0};
    int nb_surfaces{0};
    for (const auto u : unique) {
        nb_corners += is_on(brep, u, Corner3D::component_type_static());
        nb_lines += is_on(brep, u, Line3D::component_type_static());
        nb_surfaces += is_on(brep, u, Surface3D::component_type_static());
    }
    return nb_corners >= 2 || nb_lines >= 3 || nb_surfaces == 4;
}

/// Lengths that depend on the place and the direction, so that a transform
/// that mixes up points or directions shows.
class WavyMetric : public Metric<3> {
public:
    double direction_length(const Point<3>& point,
                            const Vector<3>& direction) const override {
        return 0.5 + 0.25 * point.value(0) +
               0.1 * std::fabs(direction.value(2)) +
               0.05 * point.value(2) * point.value(2);
    }
};

/// The frame of the coordinate axes scaled by `scale` and turned by `angle`
/// around z.
inline Frame<3> turned_frame(double angle, double scale) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return Frame<3>{{Vector<3>{{scale * c, scale * s, 0.}},
                     Vector<3>{{-scale * s, scale * c, 0.}},
                     Vector<3>{{0., 0., scale}}}};
}

}  // namespace test
}  // namespace quarn
