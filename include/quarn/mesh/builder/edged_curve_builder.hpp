// SPDX-License-Identifier: MIT
// EdgedCurveBuilder, declared with the other builders of its family in
// graph_builder.hpp.
#pragma once

#include <quarn/mesh/builder/graph_builder.hpp>
