// SPDX-License-Identifier: MIT
// Validation and names of the solve options of a scalar-function
// computation.
#include "quarn/numerics/scalar_function/fdm_curvature_minimization_options.hpp"

#include <cmath>

#include <absl/strings/str_cat.h>

#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {

// Checks the solve options one by one and throws OpenQuarnException at the first value out of
// range, and maps each solve method to and from its text name. method_from_name finds a method by
// comparing the name with method_name of each method in its own list, so a method must appear in
// both that list and the switch to be parsed back.
void FDMCurvatureMinimizationOptions::validate() const {
    // The negated form also rejects NaN, since every comparison with NaN is false; both bounds are
    // exclusive, so 0 and 1 throw.
    if (!(tolerance > 0. && tolerance < 1.)) {
        throw OpenQuarnException{
            "[FDMCurvatureMinimizationOptions] The tolerance must lie in (0, "
            "1), not ",
            tolerance, "."};
    }
    // isfinite is needed because +infinity passes the positivity test; NaN fails both checks.
    if (!(smoothing_strength > 0.) || !std::isfinite(smoothing_strength)) {
        throw OpenQuarnException{
            "[FDMCurvatureMinimizationOptions] The smoothing strength must be "
            "positive and finite, not ",
            smoothing_strength, "."};
    }
    if (!(axis_curvature_weight > 0.) ||
        !std::isfinite(axis_curvature_weight)) {
        throw OpenQuarnException{
            "[FDMCurvatureMinimizationOptions] The axis curvature weight must "
            "be positive and finite, not ",
            axis_curvature_weight, "."};
    }
    if (nb_cross_validation_folds < 2) {
        throw OpenQuarnException{
            "[FDMCurvatureMinimizationOptions] The number of cross-validation "
            "folds must be at least 2, not ",
            nb_cross_validation_folds, "."};
    }
    // Catches integers cast into the enum that match none of its named values; the message prints
    // such a value as an integer.
    if (curvature_operator != CurvatureOperator::directional &&
        curvature_operator != CurvatureOperator::full_hessian) {
        throw OpenQuarnException{
            "[FDMCurvatureMinimizationOptions] Unknown curvature operator ",
            static_cast<int>(curvature_operator), "."};
    }
    if (method != Method::least_squares_conjugate_gradient &&
        method != Method::multilevel) {
        throw OpenQuarnException{
            "[FDMCurvatureMinimizationOptions] Unknown solve method ",
            static_cast<int>(method), "."};
    }
}

std::string FDMCurvatureMinimizationOptions::method_name(Method method) {
    switch (method) {
        case Method::least_squares_conjugate_gradient:
            return "least_squares_conjugate_gradient";
        case Method::multilevel:
            return "multilevel";
    }
    // Reached only for a value outside the named cases, since each case returns.
    return "unknown";
}

FDMCurvatureMinimizationOptions::Method
FDMCurvatureMinimizationOptions::method_from_name(absl::string_view name) {
    // The comparison is exact and case-sensitive, so "Multilevel" or a name with spaces throws.
    for (const auto method :
         {Method::least_squares_conjugate_gradient, Method::multilevel}) {
        if (name == method_name(method)) {
            return method;
        }
    }
    throw OpenQuarnException{
        "[FDMCurvatureMinimizationOptions] Unknown solve method \"", name,
        "\": expected \"least_squares_conjugate_gradient\" or "
        "\"multilevel\"."};
}

}  // namespace quarn
