// SPDX-License-Identifier: MIT
// The frame-field smoother's implementation: constraint bookkeeping, the
// alignments derived from it, and the least-squares system of coefficients.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <quarn/mesh/tetrahedral_solid.hpp>
#include <quarn/model/brep.hpp>
#include <quarn/numerics/core/linear_solver.hpp>
#include <quarn/numerics/frame_field/frame_field_smoother.hpp>
#include <quarn/numerics/frame_field/internal/harmonic_system.hpp>

namespace quarn {

namespace internal {

/// One constraint of a unique vertex: the component mesh vertex it came
/// from, its direction (gradient constraints only) and its weight.
struct VertexConstraint {
    ComponentMeshVertex component_vertex;
    std::optional<Vector<3>> direction;
    double weight{0.};
};

/// A solid vertex whose frame should have an axis along the unit direction.
struct Alignment {
    index_t vertex{NO_ID};
    Vector<3> direction;
    double weight{0.};
};

/// Weight of an alignment row per unit of constraint weight.
inline constexpr double ALIGNMENT_WEIGHT_FACTOR = 100.;

}  // namespace internal

class QUARN_NUMERICS_FRAME_FIELD_API FrameFieldSmoother::Impl {
public:
    using Constraints = absl::InlinedVector<internal::VertexConstraint, 1>;

    explicit Impl(FrameField& field) : Impl{field, {}} {}
    Impl(FrameField& field, const FrameFieldSmootherOptions& options);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void add_lines_constraint(double weight);
    void add_surfaces_constraint(double weight);
    void add_line_constraint(const Line3D& line, double weight);
    void add_surface_constraint(const Surface3D& surface, double weight);
    /// One constraint of the component mesh vertex, without direction.
    void add_component_vertex_constraint(const ComponentID& component,
                                         index_t vertex,
                                         double weight);
    void add_gradient_constraint(absl::string_view attribute_name,
                                 double weight);
    void smooth_frame_field();
    void refine_frame_field(const FrameFieldRefinementOptions& options);

    const Summary& summary() const { return summary_; }
    const FrameFieldRefinementSummary& refinement_summary() const {
        return refinement_summary_;
    }

    /// The constraints by unique vertex.
    const absl::flat_hash_map<index_t, Constraints>& constraints() const {
        return constraints_;
    }
    /// Replaces the alignments by those the constraints give now (adding
    /// the default constraints first if there is none), by increasing
    /// vertex.
    void compute_alignments();
    const std::vector<internal::Alignment>& alignments() const {
        return alignments_;
    }
    /// The solver of the last smoothing, if it built a system with the
    /// least-squares method.
    const LinearSolver* solver() const { return solver_.get(); }
    const FrameFieldSmootherOptions& options() const { return options_; }
    /// Coefficient k of vertex v after the solve (or the initial guess), of
    /// either method; needs a smoothing that built a system.
    double coefficient(index_t v, local_index_t k) const;

    /// Two steps of smooth_frame_field on their own, for the benchmarks,
    /// once a smoothing has built the solver: the initial guess overwrites
    /// the solver's values (the solution included); the projection writes
    /// the frames from them and its figures into the summary.
    void compute_initial_guess();
    void project_frames();

private:
    void smooth_with_threads();
    bool uses_linear_solver() const;
    void assemble_system();
    void solve_system();
    void set_default_frames();

    FrameField& field_;
    const BRep& brep_;
    const TetrahedralSolid<3>& solid_;
    std::vector<internal::Alignment> alignments_;
    absl::flat_hash_map<index_t, Constraints> constraints_;
    FrameFieldSmootherOptions options_;
    // The least-squares method's system, or the normal equations of the
    // nine coefficients and their values (preconditioned method).
    std::unique_ptr<LinearSolver> solver_;
    std::unique_ptr<internal::HarmonicSystem> system_;
    std::vector<double> coefficients_;
    Summary summary_;
    FrameFieldRefinementSummary refinement_summary_;
};

}  // namespace quarn
