// SPDX-License-Identifier: MIT
// The parameterization's state, shared by the computation of the parameters
// and the extraction of the hexahedra.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include <quarn/basic/attribute.hpp>
#include <quarn/geometry/nn_search.hpp>
#include <quarn/geometry/point.hpp>
#include <quarn/mesh/tetrahedral_solid.hpp>
#include <quarn/model/brep.hpp>
#include <quarn/numerics/frame_field/frame_field.hpp>
#include <quarn/numerics/frame_field/frame_field_parameterization.hpp>
#include <quarn/numerics/frame_field/internal/hexahedra_set.hpp>

namespace quarn {

/// Parameters of a tetrahedron's four corners in the chart of its local
/// vertex 0.
using CornerParameters = std::array<Point<3>, 4>;

class FrameFieldParameterization::Impl {
public:
    static constexpr char CORNERS_ATTRIBUTE[] =
        "Frame Parameterization at corners";
    static constexpr char SINGULARITIES_ATTRIBUTE[] =
        "Frame Parameterization Singularities";

    Impl(FrameField& field, const Metric<3>& metric, const Options& options);
    ~Impl();

    void compute_parameterization();
    const Summary& summary() const { return summary_; }

    FrameField& field() const { return field_; }
    const Metric<3>& metric() const { return metric_; }
    const TetrahedralSolid<3>& solid() const { return solid_; }
    const VariableAttribute<CornerParameters>& corner_parameters() const {
        return *corners_;
    }
    const VariableAttribute<bool>& singular_facets() const {
        return *singular_;
    }
    /// The search over the solid's vertex points, in vertex order.
    const NNSearch<3>& vertex_search() const { return *vertex_search_; }
    /// Whether one of the tetrahedron's four facets is singular.
    bool touches_singular_facet(index_t tetrahedron) const;

private:
    void compute_edge_offsets();
    /// Per variable, whether a surface or a corner locks it (real parts to
    /// 1, imaginary parts to 0).
    std::vector<char> locked_variables() const;
    /// Calls add(row, variable, value) for the six rows of every edge.
    template <typename Add>
    void add_rows(const Add& add) const;
    /// Solves the system and returns the value of every variable.
    std::vector<double> solve(const std::vector<char>& locked);
    std::vector<double> solve_with_linear_solver(
        const std::vector<char>& locked);
    std::vector<double> solve_with_conjugate_gradient(
        const std::vector<char>& locked);
    std::vector<double> solve_with_normal_equations(
        const std::vector<char>& locked);
    void mark_singular_facets();
    void write_corner_parameters();
    /// The expected parameter increment from a to b (joined by an edge), in
    /// the axes of a.
    Vector<3> offset(index_t a, index_t b) const;
    /// The integer translation from the chart of b, carried into the axes
    /// of a, to the chart of a.
    Vector<3> jump(index_t a, index_t b) const;

    FrameField& field_;
    const Metric<3>& metric_;
    const BRep& brep_;
    const TetrahedralSolid<3>& solid_;
    std::shared_ptr<VariableAttribute<CornerParameters>> corners_;
    std::shared_ptr<VariableAttribute<bool>> singular_;
    std::unique_ptr<NNSearch<3>> vertex_search_;
    Options options_;
    Summary summary_;

    // Working state of one compute_parameterization.
    std::vector<Point<3>> parameters_;
    std::vector<Vector<3>> offsets_;
};

namespace internal {

/// The frame within which two points count as the same: the frame of solid
/// vertex 0, in its metric state, shrunk to a fifth.
Frame<3> tolerance_frame(const FrameField& field);

struct CellHexahedraCounts {
    index_t nb_singular_tetrahedra{0};
    index_t nb_candidates{0};
    index_t nb_failed_searches{0};
    double candidates_seconds{0.};
    double cell_searches_seconds{0.};
};

/// One hexahedron per integer cell found around a regular tetrahedron (the
/// duplicates found from several tetrahedra included), each in the block of
/// the tetrahedron it was found from. The frames must be in their metric
/// state.
HexahedraSet build_cell_hexahedra(const FrameFieldParameterization::Impl& impl,
                                  CellHexahedraCounts& counts);

}  // namespace internal
}  // namespace quarn
